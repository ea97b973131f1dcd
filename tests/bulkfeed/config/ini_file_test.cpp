/*
 * Tests for CIniFile, which holds an INI document as an ordered list of sections, each with
 * entries carrying a key, a value and a comment flag. The helpers round-trip text through a
 * scratch directory: readText writes the text to a file, sets the path and reads it, and written
 * writes the document out and returns the file's bytes. The tests pin down how each line is
 * classified on read and how GetValue, GetInt, SetValue and SetInt find and change entries in the
 * varias section. They also pin down the exact CRLF text Write produces, including the dated first
 * line added when the note section holds nothing.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "bulkfeed/config/ini_file.h"
#include "support/fake_env.h"
#include "support/scratch_dir.h"

namespace {

// Reads text through a scratch file.
CIniFile readText(const ScratchDir& dir, const std::string& text)
{
    // The text goes to disk unchanged, so each test controls its own line ends. EXPECT is used
    // rather than ASSERT because a gtest ASSERT cannot sit in a function that returns a value.
    writeFile(dir / "in.ini", text);
    CIniFile ini;
    EXPECT_TRUE(ini.SetPath((dir / "in.ini").c_str()));
    EXPECT_TRUE(ini.Read());
    return ini;
}

// The name parameter lets a test keep a first and a second write in separate files, so the two can
// be compared.
std::string written(CIniFile& ini, const ScratchDir& dir, const std::string& name = "out.ini")
{
    EXPECT_TRUE(ini.Write((dir / name).c_str()));
    return readFile(dir / name);
}

// tm_year counts from 1900 and tm_mon from 0, so localNoon(2010, 10, 15) sets 110 and 9. tm_isdst
// -1 lets mktime work out daylight saving itself, and the result is read as local time.
time_t localNoon(int year, int month, int day)
{
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return mktime(&t);
}

}  // namespace

// A fresh document already holds one section whose stored name keeps its brackets, "[note]". Lines
// read before any header land in this section.
TEST(CIniFile, NewDocumentHoldsOnlyTheEmptyNoteSection)
{
    CIniFile ini;
    ASSERT_EQ(ini.Sections().size(), 1u);
    EXPECT_EQ(ini.Sections()[0].name, "[note]");
    EXPECT_TRUE(ini.Sections()[0].entries.empty());
}

// A failed Read leaves the document exactly as constructed: one note section with no entries.
TEST(CIniFile, MissingFileFailsAndLeavesTheDocumentEmpty)
{
    ScratchDir dir;
    CIniFile ini;
    ASSERT_TRUE(ini.SetPath((dir / "absent.ini").c_str()));
    EXPECT_FALSE(ini.Read());
    ASSERT_EQ(ini.Sections().size(), 1u);
    EXPECT_TRUE(ini.Sections()[0].entries.empty());
}

// The key line becomes a real entry of the note section, but GetValue reaches it neither as
// "[note]" nor as "note". On write the note entries come out bare, with no date line and no blank
// line after them.
TEST(CIniFile, KeyLineBeforeAnyHeaderStaysInTheNoteSection)
{
    ScratchDir dir;
    CIniFile ini = readText(dir, "k = v\n");
    ASSERT_EQ(ini.Sections().size(), 1u);
    ASSERT_EQ(ini.Sections()[0].entries.size(), 1u);
    EXPECT_EQ(ini.Sections()[0].entries[0].key, "k");
    EXPECT_EQ(ini.Sections()[0].entries[0].value, "v");
    EXPECT_EQ(ini.Sections()[0].entries[0].comment, 0);
    EXPECT_EQ(ini.GetValue("[note]", "k"), "");
    EXPECT_EQ(ini.GetValue("note", "k"), "");
    EXPECT_EQ(written(ini, dir), "k = v\r\n");
}

// Each line under a header is stored as an entry. A line that is not a key line is kept whole in
// key, with comment 1. A header needs "[" at column 0 and a first "]" past position 1. The first
// "=" splits key from value, and both are trimmed of spaces and tabs. A line with no "=", or with
// "=" as its first character, becomes a comment.
TEST(CIniFile, ClassifiesEachLine)
{
    struct Case {
        const char* line;
        const char* key;    // or the whole text of a comment line
        const char* value;
        int comment;
    };
    const std::vector<Case> cases = {
        {"[]", "[]", "", 1},                // "]" at position 1: not a header
        {"[]x]", "[]x]", "", 1},            // the first "]" decides
        {"[open", "[open", "", 1},
        {"a=b=c", "a", "b=c", 0},
        {"=x", "=x", "", 1},
        {"  spaced key \t=\t value  ", "spaced key", "value", 0},
        {"empty=", "empty", "", 0},
        {"", "", "", 1},
        {"; remark", "; remark", "", 1},
        {" [indented]", " [indented]", "", 1},
    };
    ScratchDir dir;
    // The leading header puts every case into section "s". That keeps the note section empty, so
    // case i is entry i of section 1.
    std::string text = "[s]\r\n";
    for (const Case& c : cases)
        text += std::string(c.line) + "\r\n";
    CIniFile ini = readText(dir, text);
    ASSERT_EQ(ini.Sections().size(), 2u);
    const s_key& section = ini.Sections()[1];
    EXPECT_EQ(section.name, "s");
    ASSERT_EQ(section.entries.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].line);
        EXPECT_EQ(section.entries[i].key, cases[i].key);
        EXPECT_EQ(section.entries[i].value, cases[i].value);
        EXPECT_EQ(section.entries[i].comment, cases[i].comment);
    }
}

// Text after the first "]" is dropped, so "[DB_CONFIG] trailing" names DB_CONFIG and "[x]y]" names
// x. The empty note section still comes first, giving three sections.
TEST(CIniFile, HeaderNameEndsAtTheFirstBracket)
{
    ScratchDir dir;
    CIniFile ini = readText(dir, "[DB_CONFIG] trailing\nSQLPort = 3306\n[x]y]\nk=1\n");
    ASSERT_EQ(ini.Sections().size(), 3u);
    EXPECT_TRUE(ini.Sections()[0].entries.empty());
    EXPECT_EQ(ini.Sections()[1].name, "DB_CONFIG");
    EXPECT_EQ(ini.Sections()[2].name, "x");
    EXPECT_EQ(ini.GetValue("DB_CONFIG", "SQLPort"), "3306");
    EXPECT_EQ(ini.GetValue("x", "k"), "1");
}

// Section and key names match case for case. With a duplicate key, the first entry in file order
// is returned. A missing section or key gives an empty string.
TEST(CIniFile, LookupsAreExactAndTheFirstEntryWins)
{
    ScratchDir dir;
    CIniFile ini = readText(dir, "[mysql]\npath = /srv/a\npath = /srv/b\n[Mysql]\nPATH = /srv/c\n");
    EXPECT_EQ(ini.GetValue("mysql", "path"), "/srv/a");
    EXPECT_EQ(ini.GetValue("mysql", "PATH"), "");
    EXPECT_EQ(ini.GetValue("Mysql", "PATH"), "/srv/c");
    EXPECT_EQ(ini.GetValue("MYSQL", "path"), "");
    EXPECT_EQ(ini.GetValue("absent", "path"), "");
}

// GetInt looks only in varias, so SleepTime = 99 in the other section is ignored. Values parse as
// a leading number: "12abc" gives 12 and "-7" keeps its sign. An empty or missing value gives 0,
// and 99999999999 saturates at 2147483647, the largest 32-bit int.
TEST(CIniFile, IntegersComeFromSectionVarias)
{
    ScratchDir dir;
    CIniFile ini = readText(dir,
                            "[other]\nSleepTime = 99\n[varias]\nSleepTime = 12abc\nNegative = -7\nEmpty =\n"
                            "Huge = 99999999999\n");
    EXPECT_EQ(ini.GetInt("SleepTime"), 12);
    EXPECT_EQ(ini.GetInt("Negative"), -7);
    EXPECT_EQ(ini.GetInt("Empty"), 0);
    EXPECT_EQ(ini.GetInt("Missing"), 0);
    EXPECT_EQ(ini.GetInt("Huge"), 2147483647);
}

// The written text has four lines: the date line, the varias header that SetInt created, its one
// entry, and the blank line that follows a section.
TEST(CIniFile, NewDocumentWithOneSettingWritesFourLines)
{
    ScratchDir dir;
    FakeEnv env;
    // The date line is taken from the fake clock, so its text is fixed.
    env.setNow(localNoon(2010, 10, 15));
    CIniFile ini;
    EXPECT_TRUE(ini.SetInt("SleepTime", 5));
    EXPECT_EQ(written(ini, dir), "// write by Friday, October 15, 2010\r\n[varias]\r\nSleepTime = 5\r\n\r\n");
}

// SetInt overwrites SleepTime in place. SetValue appends Path at the end of varias, after ";
// tail", not just after the last key. Each section is followed by one blank line, and "; settings"
// in the note section means no date line is added.
TEST(CIniFile, SetReplacesOrAppendsInVarias)
{
    ScratchDir dir;
    CIniFile ini = readText(dir, "; settings\r\n[varias]\r\nSleepTime = 5\r\n; tail\r\n[later]\r\nx = 1\r\n");
    EXPECT_TRUE(ini.SetInt("SleepTime", 30));
    EXPECT_TRUE(ini.SetValue("Path", "/mnt/ram"));
    EXPECT_EQ(ini.GetInt("SleepTime"), 30);
    EXPECT_EQ(ini.GetValue("varias", "Path"), "/mnt/ram");
    EXPECT_EQ(written(ini, dir),
              "; settings\r\n[varias]\r\nSleepTime = 30\r\n; tail\r\nPath = /mnt/ram\r\n\r\n[later]\r\nx = 1\r\n\r\n");
}

// Traced: "[header only]" has no entries and gets a blank line. "[ends with x]" ends with the
// one-character comment "x", so none is added. "[ends with blank]" ends with the empty line, which
// was read as a comment entry; it is written as the only blank line, with none added after it.
TEST(CIniFile, EmptyLineFollowsASectionUnlessItsLastLineIsShort)
{
    ScratchDir dir;
    CIniFile ini = readText(dir, "# top\n[header only]\n[ends with x]\nk = v\nx\n[ends with blank]\nk = v\n\n");
    EXPECT_EQ(written(ini, dir),
              "# top\r\n[header only]\r\n\r\n[ends with x]\r\nk = v\r\nx\r\n[ends with blank]\r\nk = v\r\n\r\n");
}

// The first write turns LF into CRLF and rewrites key lines as "key = value". The final "[last]"
// has no line end at all. Reading that output and writing it again must give identical bytes, so
// the normalised form is stable.
TEST(CIniFile, WrittenFileReadsAndWritesBackByteForByte)
{
    ScratchDir dir;
    // Unix line ends, blanks around "=", comments and empty lines: the first write normalises.
    CIniFile first = readText(dir,
                              "// comment before\n\n[DB_CONFIG]\nSQLPort=3306\n  SQLServer =  127.0.0.1 \n"
                              "; keep me\n\n\n[varias]\nSleepTime = 5\n[last]");
    std::string once = written(first, dir, "once.ini");
    CIniFile second;
    ASSERT_TRUE(second.SetPath((dir / "once.ini").c_str()));
    ASSERT_TRUE(second.Read());
    EXPECT_EQ(written(second, dir, "twice.ini"), once);
    EXPECT_EQ(second.GetValue("DB_CONFIG", "SQLServer"), "127.0.0.1");

    // A document that starts empty, written once with its date line, also comes back unchanged.
    CIniFile fresh;
    // The first write adds a date line because the note section is empty. Read back, that line has
    // no "=" and becomes a note comment, so the second write adds no new date line and matches the
    // first.
    fresh.SetValue("Path", "");
    fresh.SetInt("CheckInDates", 3);
    std::string freshText = written(fresh, dir, "fresh.ini");
    CIniFile again;
    ASSERT_TRUE(again.SetPath((dir / "fresh.ini").c_str()));
    ASSERT_TRUE(again.Read());
    EXPECT_EQ(written(again, dir, "fresh2.ini"), freshText);
}

// Fault caught: the key line " [a]b = 1" (key "[a]b") was written back as "[a]b = 1" and read
// again as the header of section "a": the entry was lost and the keys after it moved there.
TEST(CIniFile, KeyThatLooksLikeAHeaderStaysAKeyAcrossWriteAndRead)
{
    ScratchDir dir;
    // The leading space and the tab keep both lines from being headers. "\t[x=]y" splits at its
    // first "=", giving key "[x" and value "]y".
    const std::string text = "[varias]\n [a]b = 1\n\t[x=]y\nSleepTime = 5\n";
    CIniFile ini = readText(dir, text);
    ASSERT_EQ(ini.GetValue("varias", "[a]b"), "1");
    ASSERT_EQ(ini.GetValue("varias", "[x"), "]y");
    ini.SetValue("[c]", "3");  // a caller's key of the same shape
    std::string once = written(ini, dir, "once.ini");
    // Write puts one space before any key that starts with "[", as " [x = ]y" and " [c] = 3" show.
    // No fake clock is set here, so the date is sliced out of the output itself, after the 12
    // characters of "// write by ".
    EXPECT_EQ(once, "// write by " + once.substr(12, once.find("\r\n") - 12) +
                        "\r\n[varias]\r\n [a]b = 1\r\n [x = ]y\r\nSleepTime = 5\r\n [c] = 3\r\n\r\n");

    // Reading the written text must give back the same two sections and every key, and a second
    // write must match the first byte for byte.
    CIniFile again = readText(dir, once);
    ASSERT_EQ(again.Sections().size(), 2u);
    EXPECT_EQ(again.GetValue("varias", "[a]b"), "1");
    EXPECT_EQ(again.GetValue("varias", "[x"), "]y");
    EXPECT_EQ(again.GetInt("SleepTime"), 5);
    EXPECT_EQ(again.GetValue("varias", "[c]"), "3");
    EXPECT_EQ(written(again, dir, "twice.ini"), once);
}

// Write with no argument uses the path given to SetPath. A target inside a directory that does not
// exist makes Write return false.
TEST(CIniFile, WriteUsesTheStoredPathByDefault)
{
    ScratchDir dir;
    CIniFile ini;
    ASSERT_TRUE(ini.SetPath((dir / "stored.ini").c_str()));
    ini.SetInt("a", 1);
    ASSERT_TRUE(ini.Write());
    EXPECT_NE(readFile(dir / "stored.ini").find("a = 1\r\n"), std::string::npos);
    EXPECT_FALSE(ini.Write((dir / "no/such/dir/x.ini").c_str()));
}

// The accepted length ends between 255 and 256 characters. A refused path leaves the stored one in
// place.
TEST(CIniFile, PathThatDoesNotFitIsRefused)
{
    CIniFile ini;
    ASSERT_TRUE(ini.SetPath("short.ini"));
    EXPECT_FALSE(ini.SetPath(std::string(256, 'p').c_str()));
    EXPECT_STREQ(ini.Path(), "short.ini");
    EXPECT_TRUE(ini.SetPath(std::string(255, 'p').c_str()));
}
