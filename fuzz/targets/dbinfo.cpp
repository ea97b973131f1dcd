// dbinfo.conf, the web front end's "key = value" file: parsing, the connection settings and the
// database list. The list never holds more names than the file has lines, and a count the
// builder refuses ends the program (here: is recorded) instead of yielding a list.
// Input: a dbinfo.conf file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "condenser/config/dbinfo.h"
#include "condenser/config/read_dbinfo.h"
#include "fuzz/support/fuzz_runtime.h"
#include "fuzz/support/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = fuzz::prepare();
    (void)ready;
    std::string path = fuzz::writeScratchFile("zoraz/inc/dbinfo.conf", data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t lines = size_t(std::count(text.begin(), text.end(), '\n')) + 1;

    dbinfo info(path);
    bool parsed = info.readConfig();
    FUZZ_CHECK(parsed == info.error().empty());
    if (parsed) {
        FUZZ_CHECK(info.entries().size() <= lines);
        int port = info.getPort();
        FUZZ_CHECK(port >= -1);
    }

    DbConnectionSettings settings;
    FUZZ_CHECK(ReadDbinfo(path, settings) == parsed);

    std::vector<std::string> names{"before"};
    int exitsBefore = fuzz::exitRequests();
    bool listed = ReadDbList(path, names);
    if (listed) {
        FUZZ_CHECK(parsed && fuzz::exitRequests() == exitsBefore);
        FUZZ_CHECK(names.size() <= info.entries().size());
        int count = 0;
        FUZZ_CHECK(parseDigitRun(info.get("dbcount"), count) && count > 0 && names.size() <= size_t(count));
    } else {
        FUZZ_CHECK(names == std::vector<std::string>{"before"});
    }
    return 0;
}
