/*
 * Tests the key=value reader for the database settings file, and the two helpers built on it:
 * ReadDbinfo, which fills a DbConnectionSettings, and ReadDbList, which collects the dbnameN
 * values up to dbcount. Each case writes text into a ScratchDir and reads it back, either through
 * dbinfo::readConfig with get and getPort or through the helpers. It then checks the values, the
 * error text, the log lines and the exit requests. FakeEnv records exit requests, so invalid
 * counts can be checked without ending the runner. The last test lets the real exit happen under
 * EXPECT_EXIT.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "condenser/config/dbinfo.h"
#include "condenser/config/read_dbinfo.h"
#include "support/log_lines.h"
#include "support/run_log_capture.h"
#include "support/fake_env.h"
#include "support/scratch_dir.h"

namespace {

// Records the status instead of ending the test runner.
dbinfo readText(ScratchDir& dir, const std::string& text)
{
    // The file name is fixed, so a test that calls this several times with one directory
    // overwrites the same file; each returned object holds what its own readConfig call loaded.
    std::string path = dir / "dbinfo.conf";
    writeFile(path, text);
    dbinfo info(path);
    // The error() text is streamed into the failure message, so a failed read shows which stage it
    // stopped at.
    EXPECT_TRUE(info.readConfig()) << info.error();
    return info;
}

TEST(Dbinfo, TrimsKeysAndValues)
{
    ScratchDir dir;
    // Spaces, tabs and CRLF line ends around keys and values are stripped. The blank line at the
    // very end does not count as a gap, unlike gap.conf below, where a blank line between entries
    // fails the read.
    dbinfo info = readText(dir, "  host = 10.0.0.1  \r\nuser=\tadmin\r\npassword = a = b\r\n\r\n");
    EXPECT_EQ(info.get("host"), "10.0.0.1");
    EXPECT_EQ(info.get("user"), "admin");
    EXPECT_EQ(info.get("password"), "a = b");  // split at the first "=" only
    // An absent key reads as an empty string, so get alone cannot tell a missing key from one
    // given with an empty value.
    EXPECT_EQ(info.get("dbname0"), "");        // missing key
}

TEST(Dbinfo, FirstOccurrenceOfKeyCounts)
{
    ScratchDir dir;
    // With host given twice the value kept is "a", the first one.
    EXPECT_EQ(readText(dir, "host=a\nhost=b\n").get("host"), "a");
}

TEST(Dbinfo, PortIsDigitsOrMinusOne)
{
    // getPort gives the number only when the whole value is decimal digits that fit in an int. A
    // sign, a trailing letter, an empty value, an overflowing value such as 99999999999, or no
    // port key gives -1, while "0" is accepted as 0. Each case is one line with no newline, so the
    // reader must also take a last line that lacks a line end.
    struct {
        const char* line;
        int port;
    } cases[] = {{"port=3306", 3306}, {"port=3306x", -1}, {"port=", -1},  {"port=-1", -1},
                 {"port=+80", -1},    {"port=0", 0},      {"port=99999999999", -1}, {"user=x", -1}};
    ScratchDir dir;
    // The same path is rewritten each round, and the streamed line names the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(readText(dir, c.line).getPort(), c.port) << c.line;
}

TEST(Dbinfo, FailuresSetTheirErrorText)
{
    ScratchDir dir;
    // The error text tells which stage failed: opening, reading, or turning lines into entries. A
    // blank line between entries, a line without "=", and a file holding only whitespace all fail
    // at the last stage.
    struct {
        std::string path;
        const char* error;
    } cases[] = {{dir / "absent.conf", "open db info config error!"},
                 {dir.path(), "read config file error!"},  // a directory opens but cannot be read
                 {dir / "gap.conf", "set config information error!"},
                 {dir / "noequals.conf", "set config information error!"},
                 {dir / "empty.conf", "set config information error!"}};
    writeFile(dir / "gap.conf", "host=a\n\nuser=b\n");
    writeFile(dir / "noequals.conf", "host=a\nuser\n");
    writeFile(dir / "empty.conf", " \n");
    for (const auto& c : cases) {
        dbinfo info(c.path);
        EXPECT_FALSE(info.readConfig()) << c.path;
        EXPECT_EQ(info.error(), c.error) << c.path;
    }
}

TEST(Dbinfo, ReadsLongFileWhole)
{
    ScratchDir dir;
    std::string text;
    // Line lengths run from 14 to 20 bytes, so the file comes to about 38 KB; checking key0 and
    // key1999 shows that both the first and the last line are read.
    for (int i = 0; i < 2000; ++i)
        text += "key" + std::to_string(i) + " = value" + std::to_string(i) + "\n";
    dbinfo info = readText(dir, text);
    EXPECT_EQ(info.get("key0"), "value0");
    EXPECT_EQ(info.get("key1999"), "value1999");
}

TEST(ReadDbinfo, FillsConnectionSettings)
{
    ScratchDir dir;
    writeFile(dir / "dbinfo.conf",
              "host = 127.0.0.1\nport = 3307\nuser = root\npassword = secret\ndbname0 = acct_one\n"
              "dbcount = 1\n");
    DbConnectionSettings settings;
    // The spare fields are set to nonzero values first, so the checks at the end show that
    // ReadDbinfo resets them to empty and zero instead of keeping what the caller had.
    settings.spareText = "x";
    settings.spareInt = 9;
    ASSERT_TRUE(ReadDbinfo(dir / "dbinfo.conf", settings));
    EXPECT_EQ(settings.host, "127.0.0.1");
    EXPECT_EQ(settings.port, 3307);
    EXPECT_EQ(settings.user, "root");
    EXPECT_EQ(settings.password, "secret");
    // database takes the dbname0 value.
    EXPECT_EQ(settings.database, "acct_one");
    EXPECT_EQ(settings.spareText, "");
    EXPECT_EQ(settings.spareInt, 0);
}

TEST(ReadDbinfo, FailuresAreLogged)
{
    RunLogCapture log;
    ScratchDir dir;
    DbConnectionSettings settings;
    std::vector<std::string> names;
    // An empty path is refused before any file is read. It logs its own line and not the
    // readConfig error, which only the later ReadDbList on a missing file produces.
    EXPECT_FALSE(ReadDbinfo("", settings));
    EXPECT_TRUE(hasLogLine(log.text(), LOG_ERROR, "m_strDbinfoPath is empty."));
    EXPECT_FALSE(hasLogLine(log.text(), LOG_ERROR, "dbinfo.readConfig() error."));
    EXPECT_FALSE(ReadDbList(dir / "absent.conf", names));
    EXPECT_TRUE(hasLogLine(log.text(), LOG_ERROR, "dbinfo.readConfig() error."));
}

TEST(ReadDbList, NamesInIndexOrder)
{
    ScratchDir dir;
    // The keys come out of order and dbdepict2 is mixed in. ReadDbList looks names up by index
    // from 0 to dbcount-1, so the result follows the index, not the file order, and dbname3 at the
    // count of 3 is left out.
    writeFile(dir / "dbinfo.conf",
              "dbname2=third\ndbdepict2=c\ndbname0=first\ndbname1=second\ndbname3=unlisted\ndbcount=3\n");
    // The "stale" entry shows that the vector is replaced, not appended to.
    std::vector<std::string> names{"stale"};
    ASSERT_TRUE(ReadDbList(dir / "dbinfo.conf", names));
    EXPECT_EQ(names, (std::vector<std::string>{"first", "second", "third"}));
}

// Fault caught: a count beyond the names given made up empty names up to the count (two billion
// for a 38-byte file: std::bad_alloc at every start; tens of millions, seconds per read, for
// about 70 bytes), and a cycle then walked them all.
TEST(ReadDbList, CountBeyondTheGivenNamesIsLoggedAndListsOnlyTheNames)
{
    struct Case {
        const char* text;
        std::vector<std::string> names;
        const char* logged;  // the line, or null when nothing is logged
    };
    // Each case lists only the dbnameN keys with N below dbcount that the file gives, in index
    // order. When fewer than dbcount are found, one line naming the count and the number found is
    // logged. In the second case index 19000000 comes before 37999999, so "y" precedes "x".
    const Case cases[] = {
        {"dbcount=2000000000\ndbname1999999999=x\n", {"x"}, "dbcount 2000000000 but 1 database names in"},
        {"dbcount=38000000\ndbname37999999=x\ndbname19000000=y\n", {"y", "x"}, "dbcount 38000000 but 2 database"},
        {"dbname0=first\ndbname1=second\ndbcount=2147483647\n", {"first", "second"}, "dbcount 2147483647 but 2"},
        {"dbname0=first\ndbname2=third\ndbcount=3\n", {"first", "third"}, "dbcount 3 but 2 database names"},
        {"dbname1=second\ndbname10=eleventh\ndbname2=third\ndbcount=11\n", {"second", "third", "eleventh"},
         "dbcount 11 but 3 database names"},
        // "dbname01" is not the key of index 1; the names at and past the count are not listed.
        {"dbname01=zero-one\ndbname0=first\ndbname1=second\ndbname2=third\ndbcount=2\n", {"first", "second"}, nullptr},
        {"dbname0=\ndbname1=second\ndbcount=2\n", {"", "second"}, nullptr},  // an empty name the file gives
    };
    // A fresh directory and log capture per case keep a line from an earlier case from satisfying
    // this one.
    for (const Case& c : cases) {
        ScratchDir dir;
        RunLogCapture log;
        writeFile(dir / "dbinfo.conf", c.text);
        std::vector<std::string> names{"stale"};
        ASSERT_TRUE(ReadDbList(dir / "dbinfo.conf", names)) << c.text;
        EXPECT_EQ(names, c.names) << c.text;
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.text << log.text();
            EXPECT_TRUE(log.contains("; only those are processed")) << log.text();
        } else {
            EXPECT_EQ(log.text(), "") << c.text;
        }
    }
}

TEST(ReadDbList, InvalidCountEndsProcessWithStatusZero)
{
    ScratchDir dir;
    // A zero, non-numeric, empty, negative, part-numeric or overflowing dbcount, or none at all,
    // makes ReadDbList request exit status 0 and return false, leaving names untouched.
    for (const char* count : {"dbcount=0", "dbcount=abc", "dbcount=", "dbcount=-2", "dbcount=2x",
                              "dbcount=99999999999", "host=a"}) {
        writeFile(dir / "dbinfo.conf", std::string("dbname0=first\n") + count + "\n");
        // FakeEnv is made per round, so its exits list holds only this round's request.
        FakeEnv exits;
        std::vector<std::string> names{"kept"};
        EXPECT_FALSE(ReadDbList(dir / "dbinfo.conf", names)) << count;
        EXPECT_EQ(exits.exits, std::vector<int>{0}) << count;
        EXPECT_EQ(names, std::vector<std::string>{"kept"}) << count;
    }
}

TEST(ReadDbList, ZeroCountEndsRealProcess)
{
    ScratchDir dir;
    writeFile(dir / "dbinfo.conf", "dbname0=first\ndbcount=0\n");
    std::vector<std::string> names;
    // Without FakeEnv the exit request really ends the process; EXPECT_EXIT runs the call in a
    // child process and checks that it exited with code 0.
    EXPECT_EXIT(ReadDbList(dir / "dbinfo.conf", names), ::testing::ExitedWithCode(0), "");
}

}  // namespace
