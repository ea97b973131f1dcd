// Database and table names as the server writes them on disk.
#include <gtest/gtest.h>

#include <string>

#include "common/mysql/server_paths.h"
#include "common/mysql/table_file_name.h"
#include "support/scratch_dir.h"

TEST(TableFileName, EncodesWhatIsNotLetterDigitOrUnderscore)
{
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"A20101015", "A20101015"}, {"gw_log", "gw_log"},      {"gw-log", "gw@002dlog"},
        {"a.b", "a@002eb"},         {"a b", "a@0020b"},        {"a@b", "a@0040b"},
        {"x/y", "x@002fy"},         {"Zz09", "Zz09"},
    };
    for (const auto& c : cases) {
        std::string file;
        EXPECT_TRUE(tableFileName(c.name, file)) << c.name;
        EXPECT_EQ(file, c.file) << c.name;
    }
}

// The server's names for letters outside ASCII come from tables of its own: no guess.
TEST(TableFileName, RefusesWhatItCannotNameExactly)
{
    std::string file = "old";
    EXPECT_FALSE(tableFileName("", file));
    EXPECT_FALSE(tableFileName("caf\xc3\xa9", file));
    EXPECT_EQ(file, "");
}

// A database named with "-" lies in "@002d" on disk: the existence test must look there.
TEST(TableFileName, TableExistenceLooksUnderTheEncodedName)
{
    ScratchDir data;
    writeFile(data / "gw@002dlog/A20101015.frm", "");
    EXPECT_TRUE(showtables(data.path().c_str(), "gw-log", "A20101015"));
    EXPECT_FALSE(showtables(data.path().c_str(), "gw@002dlog", "A20101015"));
}
