// The operation-log queue writer and the oprlogqueue program: a file appears in the queue under
// the name the loader takes only once it is complete, and its rows follow the queue format.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "bulkfeed/oprlog/oprlog_format.h"
#include "common/platform/process.h"
#include "support/fake_env.h"
#include "support/scratch_dir.h"
#include "tools/oprlog_writer/oprlog_queue_writer.h"

namespace {

namespace fs = std::filesystem;

// Checks that queueOprlogFile writes formatOprlogRow rows into a .part file, commits it, and only
// then renames it to the .oprlog.dat.load name. FakeEnv's rename hook inspects the file at the
// moment of the rename. Other tests check that sampleOperations gives the same row for the same
// position in the sequence whichever batch it falls in. The oprlogqueue program is run through the
// shell to check that it either publishes a file or fails on bad arguments.
const std::string kTool = std::string(TEST_BINARY_DIR) + "/tools/oprlogqueue/oprlogqueue";

// Splits text on newlines, with no empty piece after a trailing newline.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Fault caught: the loader could meet a queued file that was still being written (written under
// its final name, or renamed before its bytes were all there).
TEST(OprlogQueueWriter, FileIsCompleteBeforeItGetsTheNameTheLoaderTakes)
{
    ScratchDir dir;
    FakeEnv env;
    const auto records = oqw::sampleOperations(7, 4);
    std::string expected;
    for (const auto& r : records) {
        std::string row;
        ASSERT_TRUE(formatOprlogRow(r, row));
        expected += row;
    }
    const std::string queue = oqw::queueDirectory(dir.path(), "acct");
    bool checked = false;
    // Runs at the rename. The source still has the .part name, which isTakenFromQueue rejects, and
    // by then it must already hold every row and have been committed at least once.
    env.onRename = [&](const char* from, const char* to) {
        EXPECT_EQ(std::string(from), queue + "s-1.oprlog.part");
        EXPECT_EQ(std::string(to), queue + "s-1.oprlog.dat.load");
        EXPECT_FALSE(isTakenFromQueue(fs::path(from).filename().string()));
        EXPECT_EQ(readFile(from), expected) << "every row is there before the rename";
        EXPECT_GE(env.commits, 1) << "and committed to disk";
        checked = true;
    };
    std::string error;
    const std::string path = oqw::queueOprlogFile(dir.path(), "acct", "s-1", records, error);
    ASSERT_EQ(path, queue + "s-1.oprlog.dat.load") << error;
    EXPECT_TRUE(checked);
    EXPECT_EQ(readFile(path), expected);
    EXPECT_FALSE(fs::exists(queue + "s-1.oprlog.part"));
    // A stem containing a slash is refused with an empty path.
    EXPECT_TRUE(oqw::queueOprlogFile(dir.path(), "acct", "bad/stem", records, error).empty());
}

TEST(OprlogQueueWriter, SameIdSameOperation)
{
    // b[i] must format the same as a[i + 2], so a batch starting later continues the same
    // sequence.
    const auto a = oqw::sampleOperations(1, 5);
    const auto b = oqw::sampleOperations(3, 2);
    for (size_t i = 0; i < b.size(); ++i) {
        std::string ra, rb;
        ASSERT_TRUE(formatOprlogRow(a[i + 2], ra));
        ASSERT_TRUE(formatOprlogRow(b[i], rb));
        EXPECT_EQ(ra, rb);
    }
    // The stem from oprlogStem(0, 12) must read _12 from position 14 on.
    EXPECT_EQ(oqw::oprlogStem(0, 12).substr(14), "_12");
}

TEST(OprlogQueueTool, PublishesAFileOrRefusesBadArguments)
{
    ScratchDir dir;
    std::string output;
    int status = -1;
    ASSERT_TRUE(platform::runCommandCapture("'" + kTool + "' --out '" + dir.path() +
                                                "' --account acct --first-id 5 --count 3 --stem s1",
                                            output, status));
    ASSERT_EQ(status, 0) << output;
    const std::string path = oqw::queueDirectory(dir.path(), "acct") + "s1.oprlog.dat.load";
    // On success the program prints only the queued path. Each row starts with \N, a tab and an id
    // counting up from --first-id.
    EXPECT_EQ(lines(output), std::vector<std::string>{path});
    const auto rows = lines(readFile(path));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].substr(0, 5), "\\N\t5\t");
    EXPECT_EQ(rows[2].substr(0, 5), "\\N\t7\t");

    // No --out, an account with a slash, a first id of 0 and a stem with a space must each end
    // with a nonzero status. stderr is discarded.
    for (const char* args : {"--account acct --first-id 1", "--out x --account 'a/b' --first-id 1",
                             "--out x --account acct --first-id 0", "--out x --account acct --first-id 1 --stem 'a b'"}) {
        SCOPED_TRACE(args);
        ASSERT_TRUE(platform::runCommandCapture("'" + kTool + "' " + args + " 2>/dev/null", output, status));
        EXPECT_NE(status, 0);
    }
}

}  // namespace
