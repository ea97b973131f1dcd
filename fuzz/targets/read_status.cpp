// Read-status files: reading a file of any content, and the save/read round trip. A status that
// reads back is saved again as the same 16 bytes it was read from; any status saved reads back
// unchanged. Input: a status file.
#include <cstdint>
#include <cstring>

#include "common/logstore/byte_codec.h"
#include "common/logstore/file_status.h"
#include "common/logstore/log_store_access.h"
#include "common/logstore/log_store_format.h"
#include "fuzz/support/fuzz_runtime.h"
#include "fuzz/support/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = fuzz::prepare();
    (void)ready;
    std::string path = fuzz::writeScratchFile("status/midtable_A", data, size);
    const std::string saved = fuzz::scratchDirectory() + "/status/loader_A";

    FileStatus status{7, 7, 7};
    int rc = readFileStatus(path.c_str(), status);
    if (rc == 0) {
        FUZZ_CHECK(size >= logstore::kStatusFileSize);
        FUZZ_CHECK(saveStatus(saved.c_str(), status) == 0);
        std::string bytes = fuzz::readWholeFile(saved);
        FUZZ_CHECK(bytes == std::string(reinterpret_cast<const char*>(data), logstore::kStatusFileSize));
    } else {
        FUZZ_CHECK(status == (FileStatus{7, 7, 7}));  // a failed read takes nothing
    }

    // Any position survives a save and a read.
    if (size >= logstore::kStatusBodySize) {
        FileStatus written{decodeU32(data), decodeU32(data + 4), decodeU32(data + 8)};
        FUZZ_CHECK(saveStatus(saved.c_str(), written) == 0);
        FileStatus back;
        FUZZ_CHECK(readFileStatus(saved.c_str(), back) == 0);
        FUZZ_CHECK(back == written);
    }
    return 0;
}
