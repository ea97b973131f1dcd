// The bulk loader's per-type reader over one day: a data file of any content as file 0 of type
// A, read block by block until the type has no more data. Every call hands out whole entries
// inside the bytes it reports and the reader reaches the end in a bounded number of calls.
// Input: a whole data file.
#include <cstdint>
#include <cstdlib>

#include "bulkfeed/reader/loader_reader.h"
#include "common/logstore/byte_codec.h"
#include "common/logstore/log_store_format.h"
#include "fuzz/support/fuzz_runtime.h"
#include "fuzz/support/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = fuzz::prepare();
    (void)ready;
    constexpr uint32_t kSize = logstore::kMaxBlockSize;
    static unsigned char* compressed = static_cast<unsigned char*>(malloc(kSize));
    static unsigned char* raw = static_cast<unsigned char*>(malloc(kSize));
    static unsigned char* out = static_cast<unsigned char*>(malloc(kSize));
    fuzz::removeScratch("loader");  // no read status of an earlier input
    fuzz::writeScratchFile("loader/20120330/A/0/0.dat", data, size);
    const std::string typeDirectory = fuzz::scratchDirectory() + "/loader/20120330/A";

    LoaderReader reader;
    reader.setBuffers(compressed, raw, kSize);
    int rc = reader.open(typeDirectory.c_str());
    FUZZ_CHECK(rc == 0 || rc == 2 || rc == 3);
    // Every call that goes on consumes at least one block header of the file.
    const size_t callLimit = size / logstore::kBlockHeaderSize + 3;
    for (size_t calls = 1; rc == 0; ++calls) {
        FUZZ_CHECK(calls <= callLimit);
        uint32_t length = 0;
        rc = reader.readHistory(out, &length);
        FUZZ_CHECK(rc == 0 || rc == 2 || rc == 3);
        FUZZ_CHECK(length <= kSize);
        for (uint32_t at = 0; at < length;) {
            FUZZ_CHECK(uint64_t(at) + LoaderReader::kEntryHeaderSize <= length);
            uint32_t payload = decodeU32(out + at + 4);
            FUZZ_CHECK(uint64_t(at) + LoaderReader::kEntryHeaderSize + payload <= length);
            at += LoaderReader::kEntryHeaderSize + payload;
        }
    }
    (void)reader.dateHaveMoreData();
    reader.close();
    return 0;
}
