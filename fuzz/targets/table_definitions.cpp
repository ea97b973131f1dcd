// The bulk loader's table definitions in gwlog.xml: the CREATE statement of every kind of table
// the loader makes, looked up in a definition file of any content. A statement handed out fits
// its bound and holds the table's name where the definition said "%s". Input: a definition file.
#include <cstdint>
#include <string>

#include "bulkfeed/load/table_definitions.h"
#include "fuzz/support/fuzz_runtime.h"
#include "fuzz/support/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = fuzz::prepare();
    (void)ready;
    std::string path = fuzz::writeScratchFile("hx/xml/gwlog.xml", data, size);
    static const char* const kTables[] = {"A20120330", "C20120330", "F20120330", "T20120330", "U20120330",
                                          "oprlog", "logininfo20120330", "plain_table", "x"};
    for (const char* table : kTables) {
        std::string statement = "stale";
        if (ReadTableDefinition(path, table, statement) == 0) {
            FUZZ_CHECK(statement.size() <= kMaxCreateStatement);
            FUZZ_CHECK(statement.find("%s") == std::string::npos);
        }
    }
    return 0;
}
