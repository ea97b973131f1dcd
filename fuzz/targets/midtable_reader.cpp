// The summary builder's reader over one whole data file: opened as file 0 of a device's day and
// read into the record buffer call by call until the end, as the summary builder reads a finished
// file. Every record handed out must be a length-prefixed copy that stays inside the bytes the
// reader reported, and the reader must reach the end in a bounded number of calls.
// Input: a whole data file.
#include <cstdint>

#include "common/logstore/byte_codec.h"
#include "common/logstore/log_store_format.h"
#include "common/logstore/result_codes.h"
#include "common/logstore/store_paths.h"
#include "condenser/mid_table_reader.h"
#include "condenser/record_buffer.h"
#include "fuzz/support/fuzz_runtime.h"
#include "fuzz/support/fuzz_scratch.h"

namespace {

constexpr int kDay = 20120330;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = fuzz::prepare();
    (void)ready;
    static RecordBuffer& records = *[] {
        auto* buffer = new RecordBuffer;
        FUZZ_CHECK(buffer->allocate());
        return buffer;
    }();
    static const std::string devicePath = fuzz::scratchDirectory() + "/store/devid_1";
    fuzz::writeScratchFile("store/devid_1/" + std::to_string(kDay) + "/A/0/0.dat", data, size);

    CMidtableReader reader(devicePath, 'A', nullptr, nullptr);
    FUZZ_CHECK(reader.Init() == 0);
    reader.SwitchDay(kDay);
    if (reader.OpenFile(0) == 0) {
        // Every call that goes on consumes at least one block header of the file.
        const size_t callLimit = size / logstore::kBlockHeaderSize + 2;
        size_t calls = 0;
        for (;;) {
            uint32_t bytes = 0;
            int rc = reader.ReadRecords(records, bytes);
            FUZZ_CHECK(++calls <= callLimit);
            FUZZ_CHECK(bytes <= CMidtableReader::kRecordBufferSize);
            FUZZ_CHECK(records.used() == bytes);
            for (uint32_t at = 0; at < bytes;) {
                FUZZ_CHECK(uint64_t(at) + 4 <= bytes);
                uint32_t length = decodeU32(records.data() + at);
                FUZZ_CHECK(uint64_t(at) + 4 + length <= bytes);
                at += 4 + length;
            }
            if (rc != 0) {
                FUZZ_CHECK(rc == logstore::kEndOfData);
                break;
            }
        }
    }
    reader.CloseReader();
    return 0;
}
