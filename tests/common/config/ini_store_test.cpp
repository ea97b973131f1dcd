/*
 * Tests the settings store, which loads an INI-style file into sections and entries that are
 * looked up without regard to case, along with the hashing helpers its tables use. Each store test
 * writes text into a scratch directory, loads it through loadText and reads values back with
 * value. The hash tests pin the ELF hash, the folding of names to lower case cut to 64 characters,
 * and the fixed series of prime table sizes; expectedBuckets replays that series to predict how
 * far a table must have grown. The other tests cover parsing rules, lookups through get and
 * readInteger, and when load reads a file again.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/config/ini_hash_table.h"
#include "common/config/ini_store.h"
#include "support/scratch_dir.h"

namespace {

// Writes text to a fresh file and loads it into store; the load must succeed.
void loadText(IniStore& store, const ScratchDir& dir, const std::string& text,
              const std::string& name = "store.ini")
{
    writeFile(dir / name, text);
    // A fatal assertion inside a helper ends only the helper, so the calling test carries on after
    // a failed load.
    ASSERT_EQ(store.load(dir / name), 0);
}

std::string value(const IniStore& store, const char* section, const char* key)
{
    // findEntry is static and takes a section pointer, so the section is looked up first and then
    // searched for the key.
    const char* v = IniStore::findEntry(store.findSection(section), key);
    // The marker keeps an absent entry apart from an entry whose value is empty.
    return v ? std::string(v) : std::string("<missing>");
}

// The bucket count a table of n nodes must have reached, starting from 'start'.
size_t expectedBuckets(size_t start, size_t n)
{
    // Starts from the smallest series size not below start; a start of 10 gives 11.
    size_t buckets = ini::primeSizeAtLeast(start);
    // Grows while there are more nodes than buckets. The last size maps to itself, so this check
    // ends the loop there instead of spinning. For 20 nodes the trace is 11, then 19, then 53.
    while (n > buckets && ini::nextPrimeSize(buckets) != buckets)
        buckets = ini::nextPrimeSize(buckets);
    return buckets;
}

}  // namespace

TEST(IniHash, ElfHashOfKnownNames)
{
    // The ELF hash shifts the running value left four bits for each character and adds the
    // character: "a" gives 97 and "ab" gives 97*16+98 = 1650, while an empty name stays 0.
    EXPECT_EQ(ini::elfHash(""), 0u);
    EXPECT_EQ(ini::elfHash("a"), 97u);
    EXPECT_EQ(ini::elfHash("ab"), 1650u);
    EXPECT_EQ(ini::elfHash("loger"), 7560642u);
    EXPECT_EQ(ini::elfHash("maxfilelife"), 5873941u);
    // Long enough for the top bits to be folded back in.
    EXPECT_EQ(ini::elfHash("abcdefghijklmnopqrstuvwxyz"), 147972106u);
}

TEST(IniHash, FoldsOnlyAsciiLettersOverSixtyFourCharacters)
{
    char out[ini::kMaxFoldedName + 1];
    // Only A to Z are lowered; the underscore, hyphen, digit and high byte pass through unchanged.
    ini::foldName("MaxFile_Life-9\xC4", out);
    EXPECT_STREQ(out, "maxfile_life-9\xC4");
    std::string longName(70, 'K');
    // A 70-character name keeps only its first 64 characters, each one lowered.
    ini::foldName(longName.c_str(), out);
    EXPECT_EQ(std::string(out), std::string(64, 'k'));
}

TEST(IniHash, PrimeSeries)
{
    // primeSizeAtLeast returns the first series size not below its argument, so 53 maps to itself
    // and anything past the last size is clamped to it.
    EXPECT_EQ(ini::primeSizeAtLeast(0), 5u);
    EXPECT_EQ(ini::primeSizeAtLeast(10), 11u);
    EXPECT_EQ(ini::primeSizeAtLeast(50), 53u);
    EXPECT_EQ(ini::primeSizeAtLeast(53), 53u);
    EXPECT_EQ(ini::primeSizeAtLeast(3000000000u), 2147483399u);
    const std::vector<size_t> series = {
        5,         11,        19,        53,         107,       223,      463,      983,
        1979,      3907,      7963,      16229,      32531,     65407,    130987,   262237,
        524521,    1048793,   2097397,   4194103,    8388857,   16777447, 33554201, 67108961,
        134217487, 268435697, 536870683, 1073741621, 2147483399};
    // Each size must step to the next one in the table; each step roughly doubles the size.
    for (size_t i = 0; i + 1 < series.size(); ++i)
        EXPECT_EQ(ini::nextPrimeSize(series[i]), series[i + 1]) << series[i];
    EXPECT_EQ(ini::nextPrimeSize(2147483399u), 2147483399u) << "no growth beyond the last size";
}

TEST(IniStore, EntryTableGrowsAlongTheSeriesAndKeepsEveryKey)
{
    ScratchDir dir;
    // Counts on both sides of each step, and one table large enough for several steps.
    for (size_t count : {1u, 11u, 12u, 19u, 20u, 53u, 54u, 107u, 108u, 4000u}) {
        std::string text = "[many]\n";
        for (size_t i = 0; i < count; ++i)
            text += "Key" + std::to_string(i) + " = value " + std::to_string(i * 7) + "\n";
        IniStore store;
        loadText(store, dir, text);
        const IniSection* section = store.findSection("MANY");
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(section->entryCount(), count);
        // With a start of 10 the table begins at 11 buckets and grows once the count passes the
        // bucket count: 11 keys keep 11 buckets, 12 move to 19, and 54 move to 107.
        EXPECT_EQ(section->entryBucketCount(), expectedBuckets(10, count)) << count << " keys";
        for (size_t i = 0; i < count; ++i) {
            // The key is spelled in different case from the file and must still be found, because
            // names are folded.
            std::string key = "kEY" + std::to_string(i);
            ASSERT_EQ(value(store, "many", key.c_str()), "value " + std::to_string(i * 7)) << key;
        }
        EXPECT_EQ(value(store, "many", ("key" + std::to_string(count)).c_str()), "<missing>");
    }
    // 4000 keys pass 11, 19, 53 and on up to 3907 before the table stops at 7963.
    EXPECT_EQ(expectedBuckets(10, 4000), 7963u);
}

TEST(IniStore, SectionTableStartsAtFiftyThreeAndGrows)
{
    ScratchDir dir;
    for (size_t count : {1u, 53u, 54u, 108u}) {
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += "[Section" + std::to_string(i) + "]\nid = " + std::to_string(i) + "\n";
        IniStore store;
        loadText(store, dir, text);
        EXPECT_EQ(store.sectionCount(), count);
        // The section table starts at 53 and grows by the same rule: 54 sections need 107 buckets
        // and 108 need 223.
        EXPECT_EQ(store.sectionBucketCount(), count <= 53 ? 53u : count <= 107 ? 107u : 223u);
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(value(store, ("SECTION" + std::to_string(i)).c_str(), "ID"), std::to_string(i));
    }
}

TEST(IniStore, CommentsGoToTheFileOrTheNextSection)
{
    ScratchDir dir;
    IniStore store;
    loadText(store, dir,
             "# top of file\r\n"
             "  ; indented\n"
             "[first]\n"
             "key = v # not a comment\n"
             "# about second\n"
             "; more about second\r\n"
             "[second]\n"
             "#key = commented out\n"
             "[third]\n");
    // Comment lines before the first section belong to the file. Leading blanks and the CR of CRLF
    // are dropped, and each stored line ends in one line feed.
    EXPECT_EQ(store.fileComment(), "# top of file\n; indented\n");
    // No comment line stands directly above [first].
    EXPECT_EQ(store.findSection("first")->comment(), "");
    EXPECT_EQ(store.findSection("second")->comment(), "# about second\n; more about second\n");
    // A comment line after a section's entries is kept for the following section, not for the one
    // it sits in.
    EXPECT_EQ(store.findSection("third")->comment(), "#key = commented out\n");
    // A '#' inside a value is part of the value.
    EXPECT_EQ(value(store, "first", "key"), "v # not a comment");
    EXPECT_EQ(value(store, "second", "#key"), "<missing>");
}

TEST(IniStore, CrLfLinesAndLineEndsInValues)
{
    ScratchDir dir;
    IniStore store;
    // Trailing carriage returns are stripped, even two of them before one line feed, and the last
    // line needs no line feed.
    loadText(store, dir, "[Sec]\r\nKey = value\r\nTwo = x\r\r\nlast = end");
    EXPECT_EQ(value(store, "sec", "key"), "value");
    EXPECT_EQ(value(store, "sec", "two"), "x");
    EXPECT_EQ(value(store, "sec", "LAST"), "end");
    // The section keeps its name as written, even though lookups ignore case.
    EXPECT_EQ(store.findSection("sec")->name(), "Sec");
}

TEST(IniStore, SectionNames)
{
    struct Case {
        const char* line;
        const char* name;
    } cases[] = {
        {"[plain]\n", "plain"},
        {"[plain]\r\n", "plain"},
        {"[a]b]\n", "a]b"},         // the "]" that ends the line closes the name
        {"[loger] \n", "loger] "},  // a blank after "]" keeps the rest of the line
        {"[open\n", "open"},        // no "]": the name runs to the end of the line
        {"   [indented]\n", "indented"},
        {"[at end]", "at end"},     // last line without a line feed
        {"[]\n", ""},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        IniStore store;
        std::string text = c.line;
        // Only cases that end in a line feed get an entry line appended, so "[at end]" stays the
        // last line of the file.
        if (text.back() == '\n')
            text += "k = 1\n";
        loadText(store, dir, text);
        ASSERT_EQ(store.sectionCount(), 1u) << c.line;
        const IniSection* section = store.findSection(c.name);
        ASSERT_NE(section, nullptr) << c.line;
        EXPECT_EQ(section->name(), c.name);
    }
}

TEST(IniStore, EntryForms)
{
    struct Case {
        const char* line;
        const char* key;
        const char* value;  // nullptr: no entry
    } cases[] = {
        {"k = v", "k", "v"},
        {"k=v", "k", "v"},
        {"k  =  v", "k ", " v"},  // one blank dropped on each side only
        {"k\t= v", "k\t", "v"},   // only a blank is dropped, not a tab
        {"   k = v", "k", "v"},
        {"url = a=b", "url", "a=b"},
        {"k = ", "k", ""},
        {"k =", "k", ""},
        {"k = v  ", "k", "v  "},
        {"= v", "", nullptr},
        {"no equals sign", "no equals sign", nullptr},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        IniStore store;
        loadText(store, dir, std::string("[s]\n") + c.line + "\n");
        const IniSection* section = store.findSection("s");
        ASSERT_NE(section, nullptr);
        if (!c.value) {
            EXPECT_EQ(section->entryCount(), 0u) << c.line;
            continue;
        }
        ASSERT_EQ(section->entryCount(), 1u) << c.line;
        const IniEntry* entry = section->findEntry(c.key);
        ASSERT_NE(entry, nullptr) << c.line;
        EXPECT_STREQ(entry->value, c.value) << c.line;
        // The stored text is exactly the key, " = " and the value joined, whatever blanks the line
        // had.
        EXPECT_EQ(std::string(entry->text), std::string(c.key) + " = " + c.value) << c.line;
    }
}

TEST(IniStore, FirstEntryWinsAndRepeatedSectionsMerge)
{
    ScratchDir dir;
    IniStore store;
    loadText(store, dir,
             "orphan = before any section\n"
             "[S]\nA = 1\na = 2\n"
             "[s]\nA = 3\nB = 4\n");
    // [S] and [s] fold to the same name, so the second header reopens the first section; the line
    // before any section is dropped.
    EXPECT_EQ(store.sectionCount(), 1u);
    // Both "a = 2" and "A = 3" lose to the earlier "A = 1".
    EXPECT_EQ(value(store, "s", "a"), "1");
    EXPECT_EQ(value(store, "s", "b"), "4");
    EXPECT_EQ(value(store, "s", "orphan"), "<missing>");
    EXPECT_EQ(store.findSection("s")->entryCount(), 2u);
}

TEST(IniStore, NamesCompareOnSixtyFourCharacters)
{
    ScratchDir dir;
    std::string base(64, 'x');
    IniStore store;
    // Both keys share their first 64 characters, so the second folds to the same name and is
    // dropped as a repeat.
    loadText(store, dir, "[s]\n" + base + "A = first\n" + base + "B = second\n");
    EXPECT_EQ(store.findSection("s")->entryCount(), 1u);
    EXPECT_EQ(value(store, "s", (base + "whatever").c_str()), "first");
}

TEST(IniStore, LongLinesAreCutAndDoNotSpillIntoTheNext)
{
    ScratchDir dir;
    // A value of kMaxLineLength - 4 characters makes the whole line exactly kMaxLineLength long,
    // which is the longest line kept whole.
    std::string exact(IniStore::kMaxLineLength - 4, 'e');  // "k = " + value = 65535 characters
    std::string tooLong(70000, 'x');
    IniStore store;
    loadText(store, dir, "[s]\nk = " + exact + "\nlong = " + tooLong + " = tail\nafter = 1\n");
    EXPECT_EQ(value(store, "s", "k"), exact);
    // The long line is cut at kMaxLineLength characters, leaving kMaxLineLength - 7 after "long =
    // ". The rest of the line, " = tail" included, is skipped up to its line feed.
    EXPECT_EQ(value(store, "s", "long"), std::string(IniStore::kMaxLineLength - 7, 'x'));
    // The cut does not swallow the next line.
    EXPECT_EQ(value(store, "s", "after"), "1");
    EXPECT_EQ(store.findSection("s")->entryCount(), 3u);
}

TEST(IniStore, GetCutsToTheBufferAndFallsBackToTheDefault)
{
    ScratchDir dir;
    IniStore store;
    loadText(store, dir, "[mysql]\npath = /srv/base\nempty =\n");
    char buf[8];
    // An 8-byte buffer holds 7 characters and the terminator, so "/srv/base" becomes "/srv/ba";
    // section and key match regardless of case.
    EXPECT_STREQ(store.get("MySQL", "PATH", buf, sizeof buf, "dflt"), "/srv/ba");
    EXPECT_STREQ(store.get("mysql", "nokey", buf, sizeof buf, "dflt"), "dflt");
    // A default that is used is cut to the buffer as well.
    EXPECT_STREQ(store.get("nosection", "path", buf, sizeof buf, "a long default"), "a long ");
    EXPECT_STREQ(store.get("mysql", "nokey", buf, sizeof buf, nullptr), "");
    // A present but empty value wins over the default.
    EXPECT_STREQ(store.get("mysql", "empty", buf, sizeof buf, "dflt"), "");
    char one[1] = {'z'};
    // A one-byte buffer has room only for the terminator.
    EXPECT_STREQ(store.get("mysql", "path", one, sizeof one, "dflt"), "");
    // A size of zero writes nothing and returns nullptr.
    EXPECT_EQ(store.get("mysql", "path", buf, 0, "dflt"), nullptr);
}

TEST(IniStore, ReadIntegerUsesSectionLoger)
{
    ScratchDir dir;
    IniStore store;
    loadText(store, dir,
             "[other]\nflushTime = 99\n"
             "[loger]\nflushTime = 45 \nwide = " + std::string(30, '0') + "45\nword = abc\n");
    // readInteger looks only in section [loger], so the 99 under [other] is ignored; the key
    // matches without case and the trailing blank does not matter.
    EXPECT_EQ(store.readInteger("FLUSHTIME"), 45u);
    EXPECT_EQ(store.readInteger("missing"), 0u);
    // A value with no digits converts to 0, the same result as a missing key.
    EXPECT_EQ(store.readInteger("word"), 0u);
    // Only 31 characters of the value are read: 30 zeros and the digit 4.
    EXPECT_EQ(store.readInteger("wide"), 4u);
}

TEST(IniStore, UnsignedConversionBehavesAsThirtyTwoBitStrtoul)
{
    struct Case {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"45", 45},         {"45 ", 45},           {" 45", 45},
        {"+8", 8},          {"12abc", 12},         {"", 0},
        {"abc", 0},         {"-", 0},              {"4294967295", 4294967295u},
        {"4294967296", 4294967295u},  // too large: the maximum, not the low 32 bits
        {"4294967396", 4294967295u},  {"99999999999999999999999", 4294967295u},
        {"-1", 4294967295u},          {"-5", 4294967291u},
    };
    // As with strtoul, leading blanks and a sign are accepted and parsing stops at the first
    // non-digit. Values past 4294967295 saturate to it, and a minus sign negates modulo 2^32, so
    // "-5" gives 4294967296 - 5 = 4294967291.
    for (const Case& c : cases)
        EXPECT_EQ(iniToUnsigned32(c.text), c.expected) << '"' << c.text << '"';
}

TEST(IniStore, LoadResults)
{
    ScratchDir dir;
    IniStore store;
    EXPECT_EQ(store.load(dir / "missing.ini"), -1);
    // A directory path fails like a missing file.
    EXPECT_EQ(store.load(dir.path()), -1) << "a directory is not a settings file";
    loadText(store, dir, "[s]\nk = 1\n");
    // A failing load after a good one throws away the held contents and the file name.
    EXPECT_EQ(store.load(dir / "missing.ini"), -1);
    EXPECT_EQ(store.findSection("s"), nullptr) << "a failed load leaves the store empty";
    EXPECT_EQ(store.fileName(), "");
}

TEST(IniStore, UnchangedFileIsNotReadAgain)
{
    namespace fs = std::filesystem;
    ScratchDir dir;
    const std::string path = dir / "reuse.ini";
    // The same past stamp is set after each write, so both versions of the file carry one
    // identical time.
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(1);
    writeFile(path, "[s]\nk = old\n");
    fs::last_write_time(path, stamp);
    IniStore store;
    ASSERT_EQ(store.load(path), 0);

    // New contents under the same modification time: the store keeps what it holds.
    writeFile(path, "[s]\nk = new\n");
    fs::last_write_time(path, stamp);
    // The path and time are the same as before, so load returns 0 and keeps the old contents.
    ASSERT_EQ(store.load(path), 0);
    EXPECT_EQ(value(store, "s", "k"), "old");

    // A changed time makes it read the file again.
    fs::last_write_time(path, stamp + std::chrono::seconds(5));
    ASSERT_EQ(store.load(path), 0);
    EXPECT_EQ(value(store, "s", "k"), "new");
}

TEST(IniStore, OtherFileWithTheSameTimeIsRead)
{
    namespace fs = std::filesystem;
    ScratchDir dir;
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // File names differing only in case are different files here.
    writeFile(dir / "Case.ini", "[s]\nk = upper\n");
    writeFile(dir / "case.ini", "[s]\nk = lower\n");
    fs::last_write_time(dir / "Case.ini", stamp);
    fs::last_write_time(dir / "case.ini", stamp);
    IniStore store;
    ASSERT_EQ(store.load(dir / "Case.ini"), 0);
    EXPECT_EQ(value(store, "s", "k"), "upper");
    // Both files carry the same time, yet the second load reads its file because the name differs,
    // if only in case.
    ASSERT_EQ(store.load(dir / "case.ini"), 0);
    EXPECT_EQ(value(store, "s", "k"), "lower");
}
