// The lsgen and lsdump programs, run as real processes on stores they write and read.
#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <zlib.h>

#include "common/logstore/file_status.h"
#include "common/logstore/log_store_access.h"
#include "common/platform/process.h"
#include "support/scratch_dir.h"
#include "tools/logstore_writer/manifest.h"
#include "common/logstore/store_paths.h"

namespace {

// Drives the lsgen and lsdump executables from the build tree through a shell and checks their
// stdout, stderr and exit codes against what lsgen's manifest says each store holds. A test makes
// a ScratchDir, runs lsgen with gen() arguments to write a store and manifest there, and reads the
// manifest back with manifest(). It then runs lsdump on data files or day directories and compares
// lines, exit codes and stderr fragments. expectedLines rebuilds the --records output on its own
// by walking stored blocks with fixed header sizes, so a match shows lsdump reads the layout the
// same way. Parameterized suites cover damaged stores and bad command lines by case name.
const std::string kLsgen = std::string(TEST_BINARY_DIR) + "/tools/lsgen/lsgen";
const std::string kLsdump = std::string(TEST_BINARY_DIR) + "/tools/lsdump/lsdump";

// Result of one tool run. exit stays -1 when the status marker is missing from the captured
// output.
struct ToolRun {
    int exit = -1;
    std::string out, err;
    // Splits stdout on newlines. A trailing newline adds no empty last element, and empty output
    // gives an empty vector.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> v;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);)
            v.push_back(l);
        return v;
    }
};

// Wraps an argument in single quotes so the shell passes a path with spaces as one word.
std::string quote(const std::string& s) { return "'" + s + "'"; }

// The command sends stderr to stderr.txt in the scratch directory and echoes $? after the program,
// so the exit status arrives at the end of stdout. The last "@exit=" marker splits the capture:
// the digits after its 6 characters are the status, and everything before it is the program's
// stdout. Every call overwrites the same stderr file, so it is read here before the next run.
ToolRun run(const ScratchDir& dir, const std::string& program, const std::string& args)
{
    ToolRun r;
    std::string errFile = dir / "stderr.txt";
    std::string output;
    int status = 0;
    std::string command = quote(program) + " " + args + " 2>" + quote(errFile) + "; echo \"@exit=$?\"";
    EXPECT_TRUE(platform::runCommandCapture(command, output, status));
    size_t mark = output.rfind("@exit=");
    // Without the marker, the run comes back with exit -1 and empty streams.
    if (mark == std::string::npos)
        return r;
    r.exit = std::atoi(output.c_str() + mark + 6);
    r.out = output.substr(0, mark);
    r.err = readFile(errFile);
    return r;
}

std::vector<lsw::ManifestRow> manifest(const std::string& path)
{
    std::vector<lsw::ManifestRow> rows;
    std::string error;
    EXPECT_TRUE(lsw::readManifest(path, rows, error)) << error;
    return rows;
}

// The lines lsdump --records must print for the records of a file, from the manifest and the
// payload bytes found by walking a store of stored (uncompressed) blocks independently.
std::vector<std::string> expectedLines(const std::string& path, const std::vector<lsw::ManifestRow>& rows)
{
    std::string bytes = readFile(path);
    std::vector<std::string> lines;
    // UINT64_MAX never equals a real block offset, so the first matching row always resets the
    // cursor.
    uint64_t currentBlock = UINT64_MAX;
    size_t at = 0;
    for (const auto& row : rows) {
        if (row.path != path)
            continue;
        // A new blockOffset moves the cursor past the 32-byte block header to the block's first
        // record. Example: a block at offset 28 puts the first record header at 60 and its payload
        // at 72.
        if (row.blockOffset != currentBlock) {
            currentBlock = row.blockOffset;
            at = row.blockOffset + 32;
        }
        // Each record is a 12-byte header followed by its payload. The CRC covers length bytes of
        // payload read straight from the file, which only works when blocks are stored
        // uncompressed.
        const unsigned char* payload = reinterpret_cast<const unsigned char*>(bytes.data() + at + 12);
        char line[128];
        snprintf(line, sizeof line, "%llu\t%u\t%u\t%08lx\t%s", (unsigned long long)row.blockOffset, row.type,
                 row.length, crc32(0, payload, row.length), row.recordState == "ok" ? "ok" : "bad");
        lines.push_back(line);
        // Steps to the next record in the same block: a record at 60 with length 40 is followed by
        // one at 112.
        at += 12 + row.length;
    }
    return lines;
}

// lsgen arguments that put the store in store/ and the manifest in m.tsv inside the scratch
// directory, followed by the test's own options.
std::string gen(const ScratchDir& dir, const std::string& extra)
{
    return "--out " + quote(dir / "store") + " --manifest " + quote(dir / "m.tsv") + " " + extra;
}

}  // namespace

TEST(LsTools, CleanStoreDumpsEveryRecordAndExitsZero)
{
    ScratchDir dir;
    // 2 accounts, 1 device, 3 types and 2 files give 12 files. With 2 blocks each that is 24
    // blocks, and with 5 records per block 120 records.
    ToolRun g = run(dir, kLsgen, gen(dir, "--accounts 2 --devices 1 --types AFT --files 2 --blocks 2 --records 5 "
                                      "--compressed 0 --seed 3"));
    ASSERT_EQ(g.exit, 0) << g.err;
    EXPECT_NE(g.out.find("wrote 12 files, 24 blocks (0 damaged, 0 half-written), 120 records"), std::string::npos)
        << g.out;
    std::vector<lsw::ManifestRow> rows = manifest(dir / "m.tsv");
    ASSERT_EQ(rows.size(), 120u);
    std::map<std::string, int> files;
    for (const auto& row : rows)
        ++files[row.path];
    ASSERT_EQ(files.size(), 12u);
    // Every file must dump with exit 0, nothing on stderr and one line per manifest row.
    for (const auto& [path, count] : files) {
        ToolRun d = run(dir, kLsdump, "--records " + quote(path));
        EXPECT_EQ(d.exit, 0) << path << "\n" << d.err;
        EXPECT_EQ(d.err, "");
        EXPECT_EQ(d.lines(), expectedLines(path, rows)) << path;
        EXPECT_EQ(int(d.lines().size()), count);
    }
}

TEST(LsTools, BadCrcIsMarkedBadAndExitsOne)
{
    ScratchDir dir;
    // --compressed 0 keeps payloads readable for expectedLines, and exactly one line may end up
    // marked bad.
    ASSERT_EQ(run(dir, kLsgen, gen(dir, "--types W --blocks 3 --records 6 --compressed 0 --bad-crc 1")).exit, 0);
    std::vector<lsw::ManifestRow> rows = manifest(dir / "m.tsv");
    std::string path = rows.front().path;
    ToolRun d = run(dir, kLsdump, "--records " + quote(path));
    EXPECT_EQ(d.exit, 1);
    std::vector<std::string> lines = d.lines();
    EXPECT_EQ(lines, expectedLines(path, rows));
    int bad = 0;
    for (const auto& l : lines)
        bad += l.ends_with("\tbad");
    EXPECT_EQ(bad, 1);
}

// One kind of damage lsgen can write: the option that asks for it, the exit code lsdump must give,
// and a fragment its stderr must contain.
struct DamageCase {
    const char* name;
    const char* option;
    int exit;
    const char* stderrFragment;
};

// Cases are shown by name in test listings, not as raw bytes.
inline void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class LsToolsDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(LsToolsDamage, IsDescribedOnStderr)
{
    ScratchDir dir;
    const DamageCase& c = GetParam();
    ASSERT_EQ(run(dir, kLsgen, gen(dir, std::string("--types I --blocks 3 --records 4 ") + c.option)).exit, 0);
    std::string path = manifest(dir / "m.tsv").front().path;
    ToolRun d = run(dir, kLsdump, "--records " + quote(path));
    EXPECT_EQ(d.exit, c.exit) << d.err;
    EXPECT_NE(d.err.find(c.stderrFragment), std::string::npos) << d.err;
    EXPECT_NE(d.err.find(path), std::string::npos);
}

// A half-written block is reported on stderr but still exits 0, while the other damage kinds exit
// 1. The lambda names each case for test listings.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LsToolsDamage,
    ::testing::Values(DamageCase{"badHeader", "--bad-header 1", 1, "invalid block header at offset"},
                      DamageCase{"pastEnd", "--past-end 1", 1, "payload bytes, only"},
                      DamageCase{"rawSize", "--raw-size 1", 1, "does not inflate to its rawSize"},
                      DamageCase{"halfWritten", "--half-written", 0, "incomplete block at offset"}),
    [](const auto& info) { return std::string(info.param.name); });

// Three blocks of four records make 12. The dump must go on into the later blocks and print 11
// lines.
TEST(LsTools, PastEndStopsTheBlockButNotTheFile)
{
    ScratchDir dir;
    ASSERT_EQ(run(dir, kLsgen, gen(dir, "--types S --blocks 3 --records 4 --compressed 0 --past-end 1")).exit, 0);
    std::vector<lsw::ManifestRow> rows = manifest(dir / "m.tsv");
    ToolRun d = run(dir, kLsdump, "--records " + quote(rows.front().path));
    EXPECT_EQ(d.exit, 1);
    EXPECT_EQ(d.lines().size(), 11u);  // every record but the one running past its block
}

TEST(LsTools, StatusShowsBothReadersAndTheLoadersUnreadBytes)
{
    ScratchDir dir;
    ASSERT_EQ(run(dir, kLsgen, gen(dir, "--types AF --files 2 --blocks 2 --records 3")).exit, 0);
    // The test relies on lsgen's defaults placing data under acct1, device 1, day 20101015. The
    // sizes of files A1, F0 and F1 give the expected unread byte counts.
    std::string day = logstore::dayDirectory(dir / "store", "acct1", "1", 20101015);
    uint64_t a1 = std::filesystem::file_size(logstore::dataFilePath(day, 'A', 1));
    uint64_t f0 = std::filesystem::file_size(logstore::dataFilePath(day, 'F', 0));
    uint64_t f1 = std::filesystem::file_size(logstore::dataFilePath(day, 'F', 1));
    // read_status must exist before status files are saved into it. With loader_A at 1,100,8, A's
    // expected unread count is A1's size minus 100. F has no loader status, so both F files count
    // in full.
    ASSERT_EQ(createReadStatusIfNotExist(day.c_str()), 0);
    ASSERT_EQ(saveStatusFile((day + "/read_status").c_str(), "loader_A", FileStatus{1, 100, 8}), 0);
    ASSERT_EQ(saveStatusFile((day + "/read_status").c_str(), "midtable_F", FileStatus{0, 0, 0}), 0);

    ToolRun d = run(dir, kLsdump, "--status " + quote(day));
    EXPECT_EQ(d.exit, 0) << d.err;
    // Rows come in the fixed order A, T, F, Q, W, I, S. Types without status files show none and
    // 0.
    std::vector<std::string> expected = {
        "type\tloader\tmidtable\tloader_unread_bytes",
        "A\t1,100,8\tnone\t" + std::to_string(a1 - 100),
        "T\tnone\tnone\t0",
        "F\tnone\t0,0,0\t" + std::to_string(f0 + f1),
        "Q\tnone\tnone\t0",
        "W\tnone\tnone\t0",
        "I\tnone\tnone\t0",
        "S\tnone\tnone\t0",
    };
    EXPECT_EQ(d.lines(), expected);

    // A 15-byte midtable_A is one byte short. The A row shows damaged, its loader columns stay as
    // they were, and the run exits 1 with the reason on stderr.
    writeFile(day + "/read_status/midtable_A", std::string(15, 'x'));
    d = run(dir, kLsdump, "--status " + quote(day));
    EXPECT_EQ(d.exit, 1);
    EXPECT_EQ(d.lines().at(1), "A\t1,100,8\tdamaged\t" + std::to_string(a1 - 100));
    EXPECT_NE(d.err.find("midtable_A: shorter than 16 bytes"), std::string::npos) << d.err;
}

// A command line for lsgen or lsdump with its expected exit code and stderr fragment. An @ in
// either text stands for the scratch directory.
struct UsageCase {
    const char* name;
    bool lsgen;
    const char* args;
    int exit;
    const char* stderrFragment;
};

// Cases are shown by name in test listings, not as raw bytes.
inline void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class LsToolsUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(LsToolsUsage, BadArgumentsAndPathsAreRefusedClearly)
{
    ScratchDir dir;
    const UsageCase& c = GetParam();
    // The one-byte file serves both as a data file too short for its header and as a file standing
    // where lsgen must create a directory.
    writeFile(dir / "plain.txt", "x");
    // "@" stands for the scratch directory.
    auto expand = [&](std::string text) {
        for (size_t at; (at = text.find('@')) != std::string::npos;)
            text.replace(at, 1, dir.path());
        return text;
    };
    ToolRun r = run(dir, c.lsgen ? kLsgen : kLsdump, expand(c.args));
    EXPECT_EQ(r.exit, c.exit);
    EXPECT_NE(r.err.find(expand(c.stderrFragment)), std::string::npos) << r.err;
}

// The cases expect exit 2 for bad arguments and for missing or wrong-kind paths. They expect 1 for
// a file too short to read, for more damage than the store can take, and for a directory that
// cannot be created.
INSTANTIATE_TEST_SUITE_P(
    Cases, LsToolsUsage,
    ::testing::Values(
        UsageCase{"dumpNoArguments", false, "", 2, "usage: lsdump"},
        UsageCase{"dumpUnknownCommand", false, "--bogus x", 2, "unknown command --bogus"},
        UsageCase{"dumpMissingFile", false, "--records @/none.dat", 2, "cannot open @/none.dat"},
        UsageCase{"dumpDirectory", false, "--records @", 2, "is a directory"},
        UsageCase{"dumpShortFile", false, "--records @/plain.txt", 1, "shorter than the 28-byte file header"},
        UsageCase{"statusMissingDay", false, "--status @/20101015", 2, "is not a directory"},
        UsageCase{"genNoOut", true, "--files 2", 2, "--out DIR is required"},
        UsageCase{"genBadType", true, "--out @/s --types AX", 2, "'X' is not one of ATFQWIS"},
        UsageCase{"genBadNumber", true, "--out @/s --files two", 2, "--files needs a number"},
        UsageCase{"genBadDay", true, "--out @/s --first-day 20101340", 2, "is not a date"},
        UsageCase{"genTooMuchDamage", true, "--out @/s --types A --bad-crc 5", 1, "only 2"},
        UsageCase{"genOutIsAFile", true, "--out @/plain.txt", 1, "cannot create directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// Exactly four files must result, one per type. Dump lines are matched by position to each file's
// manifest rows, so both must list records in the same order.
TEST(LsTools, DecodeShowsTheValuesTheRecordsWereWrittenWith)
{
    ScratchDir dir;
    ASSERT_EQ(run(dir, kLsgen, gen(dir, "--types AFTQ --blocks 2 --records 25 --seed 21")).exit, 0);
    std::vector<lsw::ManifestRow> rows = manifest(dir / "m.tsv");
    // Pointers into rows stay valid because rows is not changed after this loop.
    std::map<std::string, std::vector<const lsw::ManifestRow*>> byFile;
    for (const auto& row : rows)
        byFile[row.path].push_back(&row);
    ASSERT_EQ(byFile.size(), 4u);
    for (const auto& [path, fileRows] : byFile) {
        ToolRun d = run(dir, kLsdump, "--decode " + quote(path));
        ASSERT_EQ(d.exit, 0) << d.err;
        std::vector<std::string> lines = d.lines();
        ASSERT_EQ(lines.size(), fileRows.size()) << path;
        for (size_t i = 0; i < lines.size(); ++i) {
            const lsw::RecordFacts& f = fileRows[i]->facts;
            const std::string& line = lines[i];
            // Each decoded line must start with offset, type, length, ok and both words. The
            // type-specific fields are searched for anywhere after that.
            std::string prefix = std::to_string(fileRows[i]->blockOffset) + "\t" + std::to_string(fileRows[i]->type) +
                                 "\t" + std::to_string(fileRows[i]->length) + "\tok\tword1=" + std::to_string(f.word1) +
                                 " word2=" + std::to_string(f.word2) + " ";
            EXPECT_EQ(line.substr(0, prefix.size()), prefix);
            auto has = [&](const std::string& part) {
                EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
            };
            char crc[16];
            snprintf(crc, sizeof crc, "%08x", f.userCrc);
            if (f.hasIdentity)
                has(std::string(" user_crc=") + crc);
            if (f.hasTime)
                has(" time=\"" + f.time + "\"");
            // Result is checked only for action records at least 72 bytes long.
            if (f.isAction && fileRows[i]->length >= 72)
                has(" result=" + std::to_string(f.result) + " ");
            if (f.isTraffic)
                has(" up=" + std::to_string(f.up) + " down=" + std::to_string(f.down) + " ");
            if (f.isOnline)
                has(" seconds=" + std::to_string(f.seconds) + " ");
        }
    }
}

TEST(LsTools, UsageTextOnHelp)
{
    ScratchDir dir;
    ToolRun g = run(dir, kLsgen, "--help");
    EXPECT_EQ(g.exit, 0);
    EXPECT_NE(g.out.find("--half-written"), std::string::npos);
    ToolRun d = run(dir, kLsdump, "--help");
    EXPECT_EQ(d.exit, 0);
    EXPECT_NE(d.out.find("--status DAYDIR"), std::string::npos);
}

// Three days from 20101230 cross the year end, so the third directory must be 20110101.
TEST(LsTools, DaysAreConsecutiveCalendarDays)
{
    ScratchDir dir;
    ASSERT_EQ(run(dir, kLsgen, gen(dir, "--types Q --days 3 --first-day 20101230")).exit, 0);
    std::vector<int> dates;
    ASSERT_EQ(getAllDates((dir / "store/log_data/acct1/devid_1").c_str(), dates), 0);
    EXPECT_EQ(dates, (std::vector<int>{20101230, 20101231, 20110101}));
}
