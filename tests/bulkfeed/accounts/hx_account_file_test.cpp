// The account file: every record size and its conversion to the current layout, the rewrite in
// the current version (through a temporary file, never leaving the file cut short), damaged
// files, and the account names the loader accepts.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "bulkfeed/accounts/account_file_format.h"
#include "bulkfeed/accounts/hx_account_file.h"
#include "common/logstore/byte_codec.h"
#include "common/platform/file.h"
#include "support/bulkfeed/source_log.h"
#include "support/fake_env.h"
#include "support/forked_child.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"
#include "tools/account_writer/account_file_writer.h"

using namespace accountfile;

namespace {

// Reads up to the first NUL, or the whole width when the field holds none.
std::string textOf(const unsigned char* field, size_t width)
{
    size_t n = 0;
    while (n < width && field[n])
        ++n;
    return std::string(reinterpret_cast<const char*>(field), n);
}

// What the current layout must hold for an original record of any older size: the original is
// the beginning of a 5094-byte record (zero beyond), whose fixed part, entries and trailing
// block move as the 5094-to-5222 conversion says.
void expectConverted(const std::string& original, const AccountRecord& got)
{
    // Shorter originals are padded so that their missing entries and trailing block read as zeros.
    std::string old = original;
    old.resize(kRecordSize12800, '\0');
    const unsigned char* o = reinterpret_cast<const unsigned char*>(old.data());
    for (uint32_t i = 0; i < kFixedPartSize; ++i) {
        // Every byte of the fixed part carries over except the span from the layout mark through
        // the two bytes of the mark after it, which the conversion sets.
        if (i < kLayoutMarkOffset || i >= kMarkNextOffset + 2) {
            ASSERT_EQ(got[i], o[i]) << "byte " << i;
        }
    }
    // The layout mark takes the converted value, and the following mark is cleared to 0.
    EXPECT_EQ(decodeU16(got.data() + kLayoutMarkOffset), kLayoutMarkConverted);
    EXPECT_EQ(decodeU16(got.data() + kMarkNextOffset), 0);
    // Entries are wider in the new layout: the name goes through convertedEntryName, the 32-bit
    // value keeps its offset, and every byte after the value is zero.
    for (uint32_t e = 0; e < kEntryCount; ++e) {
        const unsigned char* oldEntry = o + kEntriesOffset + e * kEntrySize12800;
        const unsigned char* newEntry = got.data() + kEntriesOffset + e * kEntrySize;
        EXPECT_EQ(textOf(newEntry, kEntryNameWidth), convertedEntryName(textOf(oldEntry, kEntryNameWidth))) << e;
        EXPECT_EQ(decodeU32(newEntry + kEntryValueOffset), decodeU32(oldEntry + kEntryValueOffset)) << e;
        for (uint32_t k = kEntryValueOffset + 4; k < kEntrySize; ++k)
            ASSERT_EQ(newEntry[k], 0) << e;
    }
    // The new entries end before the trailing block's new place, and the space between them is
    // zero-filled.
    for (uint32_t i = kEntriesOffset + kEntryCount * kEntrySize; i < kTrailOffset; ++i)
        ASSERT_EQ(got[i], 0) << "byte " << i;
    // The trailing block moves unchanged from its old offset to the new one.
    EXPECT_EQ(std::memcmp(got.data() + kTrailOffset, o + kTrailOffset12800, kTrailSize), 0);
}

// The status is dropped, and a refused name comes back empty.
std::string nameOf(const AccountRecord& record)
{
    std::string name;
    accountNameOf(record, name);
    return name;
}

// Runs the same test once for each record version.
class AccountFileVersion : public ::testing::TestWithParam<uint32_t> {};

}  // namespace

TEST_P(AccountFileVersion, RecordsAreReadConvertedAndTheFileRewrittenOnce)
{
    const uint32_t version = GetParam();
    RunLogCapture log;
    ScratchDir dir;
    const std::string path = dir / "config/syncaccount.dat";
    const std::vector<std::string> names = {"alpha", "beta_2", "Gamma-3"};
    std::string error;
    // The account writer lays the file out in the version under test, so the reader sees exactly
    // that version's bytes.
    ASSERT_TRUE(acw::writeAccountFile(path, version, names, error, 40)) << error;
    const std::string original = readFile(path);

    CHxAccountFile file(path);
    ASSERT_EQ(file.loadAllRecords(), 0);
    ASSERT_EQ(file.recordCount(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(nameOf(file.records()[i]), names[i]);
        // The i-th record as written sits at the header size plus i records of that version's
        // size.
        std::string record = original.substr(kHeaderSize + i * acw::recordSizeOf(version), acw::recordSizeOf(version));
        // A current record must come back byte for byte, while an older one must follow every
        // conversion rule.
        if (version == kVersionCurrent) {
            EXPECT_EQ(std::memcmp(file.records()[i].data(), record.data(), kRecordSize), 0);
        } else {
            SCOPED_TRACE(i);
            expectConverted(record, file.records()[i]);
        }
    }
    // After the load the object reports the current version, whatever version the file had.
    EXPECT_EQ(file.version(), kVersionCurrent);

    // Written anew in the current version (records in their order), unless it was current.
    const std::string now = readFile(path);
    if (version == kVersionCurrent) {
        EXPECT_EQ(now, original);
    } else {
        // The rewritten header holds the current magic, the record count, the current version and
        // a zero word, followed by the converted records in their original order.
        ASSERT_EQ(now.size(), kHeaderSize + names.size() * kRecordSize);
        EXPECT_EQ(decodeU32(now.data()), kMagicCurrent);
        EXPECT_EQ(decodeU32(now.data() + 4), names.size());
        EXPECT_EQ(decodeU32(now.data() + 8), kVersionCurrent);
        EXPECT_EQ(decodeU32(now.data() + 12), 0u);
        for (size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(std::memcmp(now.data() + kHeaderSize + i * kRecordSize, file.records()[i].data(), kRecordSize),
                      0);
    }
    // The rewrite goes through <path>_tmp, which is gone once it succeeds.
    EXPECT_FALSE(platform::fileExists(path + "_tmp"));

    // A second read finds the current version and writes nothing.
    FakeEnv env;
    CHxAccountFile again(path);
    ASSERT_EQ(again.loadAllRecords(), 0);
    EXPECT_EQ(env.commits, 0);
    EXPECT_EQ(again.records(), file.records());
}

// Each instantiation is named after its version number.
INSTANTIATE_TEST_SUITE_P(Versions, AccountFileVersion,
                         ::testing::Values(kVersion4096, kVersion8192, kVersion12288, kVersion12800, kVersionCurrent),
                         [](const ::testing::TestParamInfo<uint32_t>& info) { return std::to_string(info.param); });

TEST(AccountFile, CurrentMagicWithAnUnknownVersionHasCurrentRecordsAndIsRewritten)
{
    ScratchDir dir;
    const std::string path = dir / "syncaccount.dat";
    std::string record = acw::encodeAccountRecord(kVersionCurrent, "acct", 3);
    std::string bytes = acw::encodeAccountFile(kVersionCurrent, {record}, 1);
    // Replaces the version word at offset 8 with one the reader does not know, while the magic
    // stays current.
    encodeU32(bytes.data() + 8, 0x3100);
    writeFile(path, bytes);
    CHxAccountFile file(path);
    ASSERT_EQ(file.loadAllRecords(), 0);
    ASSERT_EQ(file.recordCount(), 1u);
    // The record is read in the current layout unchanged, and the version word is rewritten to the
    // current one.
    EXPECT_EQ(std::memcmp(file.records()[0].data(), record.data(), kRecordSize), 0);
    EXPECT_EQ(decodeU32(readFile(path).data() + 8), kVersionCurrent);
}

TEST(AccountFile, DamagedOrMissingFilesGiveTheirCodes)
{
    ScratchDir dir;
    const std::string path = dir / "syncaccount.dat";
    CHxAccountFile file(path);
    // A file that does not exist at all gives kOpenFailed before any case writes one.
    EXPECT_EQ(file.loadAllRecords(), CHxAccountFile::kOpenFailed);

    struct Case {
        const char* name;
        std::string bytes;
        int expected;
    };
    // The two records are used whole, with one byte missing, or under a count of 3 for which they
    // are too few.
    std::string two = acw::encodeAccountRecord(kVersion12800, "a", 1) + acw::encodeAccountRecord(kVersion12800, "b", 2);
    std::string unknown = acw::encodeAccountFile(kVersionCurrent, {}, 0);
    encodeU32(unknown.data(), 0x12345678);
    const std::vector<Case> cases = {
        {"header cut short", std::string(15, '\0'), CHxAccountFile::kCutShort},
        {"fewer records than the count", acw::encodeAccountFile(kVersion12800, {two}, 3), CHxAccountFile::kCutShort},
        {"last record cut", acw::encodeAccountFile(kVersion12800, {two.substr(0, two.size() - 1)}, 2),
         CHxAccountFile::kCutShort},
        {"unknown magic", unknown, CHxAccountFile::kUnknownMagic},
    };
    // The same object loads every case, and a count of 0 after each shows that a failed load keeps
    // no records.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.bytes);
        EXPECT_EQ(file.loadAllRecords(), c.expected);
        EXPECT_EQ(file.recordCount(), 0u);
        EXPECT_EQ(readFile(path), c.bytes);  // a damaged file is never rewritten
    }

    // A count of 0, and a negative one as well, loads successfully with no records instead of
    // failing.
    for (int32_t count : {0, -5}) {
        writeFile(path, acw::encodeAccountFile(kVersionCurrent, {}, count));
        EXPECT_EQ(file.loadAllRecords(), 0);
        EXPECT_EQ(file.recordCount(), 0u);
    }
}

// A rewrite that fails leaves the old file as it was; the records read are used all the same.
TEST(AccountFile, FailedRewriteKeepsTheOldFileWhole)
{
    RunLogCapture log;
    ScratchDir dir;
    const std::string path = dir / "syncaccount.dat";
    std::string error;
    ASSERT_TRUE(acw::writeAccountFile(path, kVersion8192, {"one", "two"}, error)) << error;
    const std::string original = readFile(path);
    FakeEnv env;
    // Every commit fails as on a full disk, so the rewrite cannot complete.
    env.onCommit = [](FILE*) {
        errno = ENOSPC;
        return -1;
    };
    CHxAccountFile file(path);
    // The load still succeeds, with both records converted in memory.
    ASSERT_EQ(file.loadAllRecords(), 0);
    EXPECT_EQ(file.recordCount(), 2u);
    EXPECT_EQ(readFile(path), original);
    EXPECT_FALSE(platform::fileExists(path + "_tmp"));
    EXPECT_TRUE(log.contains("rewrite " + path + " in version 13056 fail"));
}

// The process dies at the last moment before the new file replaces the old one: the old file is
// still whole (a rewrite in place would have left it cut short), and the next start converts it.
TEST(AccountFile, KilledBeforeTheRenameLeavesTheOldFile)
{
    ScratchDir dir;
    const std::string path = dir / "syncaccount.dat";
    std::string error;
    ASSERT_TRUE(acw::writeAccountFile(path, kVersion12288, {"one", "two", "three"}, error)) << error;
    const std::string original = readFile(path);
    // The kill happens in a forked child, so it ends that child and leaves the test process
    // running.
    ForkedChild child([&](int) {
        FakeEnv env;
        // Renaming is the last step of the rewrite, so a kill there leaves the complete temporary
        // file beside the untouched old one.
        env.onRename = [](const char*, const char*) { raise(SIGKILL); };
        CHxAccountFile file(path);
        file.loadAllRecords();
        return 0;
    });
    // The child's exit status is 128 plus the signal number, which shows the kill ended it.
    EXPECT_EQ(child.wait(), 128 + SIGKILL);
    EXPECT_EQ(readFile(path), original);
    // The leftover temporary file holds the whole rewrite: a header plus three current records.
    EXPECT_EQ(readFile(path + "_tmp").size(), kHeaderSize + 3 * kRecordSize);
    // A fresh start reads the old file, converts it again and rewrites it in the current version.
    CHxAccountFile file(path);
    ASSERT_EQ(file.loadAllRecords(), 0);
    EXPECT_EQ(nameOf(file.records()[2]), "three");
    EXPECT_EQ(file.version(), kVersionCurrent);
    EXPECT_EQ(decodeU32(readFile(path).data() + 8), kVersionCurrent);
}

TEST(AccountRecordConversion, EntryNamesGetTheirMarkAtTheFourteenthCharacter)
{
    struct Case {
        std::string old, expected;
    };
    // The fourteenth character (index 13) becomes _0_, so a name grows by two characters.
    const std::vector<Case> cases = {
        {"abcdefghijklmNopq", "abcdefghijklm_0_opq"},
        {"abcdefghijklmN", "abcdefghijklm_0_"},
        {"abcdefghijklm", "abcdefghijklm"},  // no fourteenth character: nothing to replace
        {"", ""},
        {std::string(13, 'a') + "X" + std::string(50, 'b'), std::string(13, 'a') + "_0_" + std::string(47, 'b')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertedEntryName(c.old), c.expected) << c.old;
}

// Names become directory names, database names and program arguments later.
TEST(AccountNames, OnlyLettersDigitsUnderscoreAndDashWithinTheField)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    struct Case {
        std::string name;
        AccountNameStatus expected;
    };
    const std::vector<Case> cases = {
        {"acct_1-B", AccountNameStatus::Usable},
        {std::string(31, 'x'), AccountNameStatus::Usable},
        {"", AccountNameStatus::Empty},
        {std::string(32, 'x'), AccountNameStatus::Refused},  // fills the field without a NUL
        {"..", AccountNameStatus::Refused},
        {"a/b", AccountNameStatus::Refused},
        {"a b", AccountNameStatus::Refused},
        {"a;rm", AccountNameStatus::Refused},
        {"a`b`", AccountNameStatus::Refused},
        {"\xe5\xb8\x90\xe5\x8f\xb7", AccountNameStatus::Refused},
    };
    for (const Case& c : cases) {
        // A zeroed record gets the encoded current record copied in, so only the name under test
        // decides the status.
        AccountRecord record{};
        std::string bytes = acw::encodeAccountRecord(kVersionCurrent, c.name, 9);
        std::memcpy(record.data(), bytes.data(), kRecordSize);
        // The sentinel shows the output is overwritten every time: a refused name clears it, and
        // any other name is copied, empty ones included.
        std::string name = "before";
        EXPECT_EQ(accountNameOf(record, name), c.expected) << c.name;
        EXPECT_EQ(name, c.expected == AccountNameStatus::Refused ? "" : c.name);
    }
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, "hxaccountfile", "account name refused: a;rm"));
    // The non-ASCII name is logged with one question mark for each of its six bytes.
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, "hxaccountfile", "account name refused: ??????"));
}
