// The write step: the flush test comes before the row, so the row that finds the limit reached
// goes into a fresh file; the flush's results travel up with their lines; load files are opened
// under their names and emptied; short writes and failed closes are reported, never hidden.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/logstore/record_layout.h"
#include "support/bulkfeed/formatter_fixture.h"
#include "support/fake_env.h"

namespace {

using namespace layout;

class WriteStep : public FormatterTest {
protected:
    int write(const std::string& row, int table = kTableF)
    {
        return formatter->WriteRow(table, row.data(), uint32_t(row.size()), 1003);
    }
};

TEST_F(WriteStep, RowThatFindsTheLimitGoesIntoAFreshFile)
{
    formatter->flushDue = [&] { return formatter->fileInfo().totalfilesize >= 8; };
    ASSERT_EQ(write("row 1\n"), 0);
    ASSERT_EQ(write("row 2\n"), 0);
    ASSERT_EQ(write("row 3\n"), 0);
    ASSERT_EQ(formatter->loaded.size(), 2u);
    EXPECT_EQ(formatter->loaded[0].text, "row 1");
    EXPECT_EQ(formatter->loaded[1].text, "row 2");
    EXPECT_EQ(formatter->closeAndRead()['F'], "row 3\n");
    const std::vector<std::string> calls = {"NeedForceLoad", "NeedForceLoad", "NeedForceLoad", "ForceLoadFiles",
                                            "StrategicSaveStatus"};
    EXPECT_EQ(formatter->calls, calls);
}

TEST_F(WriteStep, FlushResultsTravelUpWithTheirLines)
{
    struct Case {
        int forceLoad;
        int result;
        int level;
        const char* line;
    } cases[] = {
        {3, 3, 2, "ForceLoadFiles fail"},
        {-553, -553, 2, "ForceLoadFiles fail, need recover"},
        {-552, -552, 0, "stop loader"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RunLogCapture caseLog;
        RecordingFormatter f(scratch);
        f.flushDue = [] { return true; };
        f.forceLoadResult = c.forceLoad;
        EXPECT_EQ(f.WriteRow(kTableF, "x\n", 2, 1), c.result);
        EXPECT_TRUE(caseLog.hasLine(c.level, c.line));
        EXPECT_TRUE(f.closeAndRead().empty());  // the row was not written
    }
}

TEST_F(WriteStep, FailedStrategicSaveFailsTheRow)
{
    LoadFileSettings settings;
    settings.maxLoadFileSize = 1;  // every row flushes
    RecordingFormatter f(scratch, settings);
    f.forceSaveResult = 3;
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(f.WriteRow(kTableF, "x\n", 2, 1), 0) << i;  // the first row finds nothing to flush
    EXPECT_EQ(f.WriteRow(kTableF, "x\n", 2, 1), 3);
    EXPECT_TRUE(log.hasLine(2, "save status fail"));
    EXPECT_TRUE(log.hasLine(2, "StrategicSaveStatus fail"));
}

TEST_F(WriteStep, FirstWriteTimeIsSetByTheFirstRowOfEachFlush)
{
    FakeEnv env;
    env.setNow(1000);
    formatter->flushDue = [&] { return formatter->fileInfo().totalfilesize >= 4; };
    ASSERT_EQ(write("a\n"), 0);
    EXPECT_TRUE(formatter->fileInfo().firstWriteSet);
    EXPECT_EQ(formatter->fileInfo().firstWriteTime, 1000);
    env.setNow(1030);
    ASSERT_EQ(write("b\n"), 0);
    EXPECT_EQ(formatter->fileInfo().firstWriteTime, 1000);
    env.setNow(1100);
    ASSERT_EQ(write("c\n"), 0);  // flushes a and b, then starts the fresh files
    EXPECT_EQ(formatter->loaded.size(), 2u);
    EXPECT_TRUE(formatter->fileInfo().firstWriteSet);
    EXPECT_EQ(formatter->fileInfo().firstWriteTime, 1100);
    EXPECT_EQ(formatter->fileInfo().totalfilesize, 2u);
}

TEST_F(WriteStep, LoadFileNames)
{
    // Without a memory disk: log_data/tmp under the data root.
    ASSERT_EQ(formatter->OpenItem(kTableQ, 1003), 0);
    EXPECT_TRUE(std::filesystem::exists(scratch / "log_data/tmp/Q20101015.tmp"));
    EXPECT_EQ(formatter->fileInfo().items[kTableQ].opened, 1);
    EXPECT_EQ(formatter->fileInfo().items[kTableQ].date, 20101015);
    EXPECT_EQ(formatter->fileInfo().items[kTableQ].secondWord, 1003u);

    // With a memory disk: directly in its directory.
    LoadFileSettings memDisk;
    memDisk.pathApply = true;
    memDisk.memDiskPath = scratch / "ramdisk";
    RecordingFormatter f(scratch, memDisk);
    ASSERT_EQ(f.WriteRow(kTableA, "a\n", 2, 5), 0);
    f.closeAndRead();
    EXPECT_EQ(readFile(scratch / "ramdisk/A20101015.tmp"), "a\n");

    // A name that does not fit 256 bytes is refused, not cut.
    LoadFileSettings deep;
    deep.sqlPath = std::string(240, 'd');
    RecordingFormatter g(scratch, deep);
    EXPECT_EQ(g.OpenItem(kTableA, 1), -1);
    EXPECT_EQ(g.WriteRow(kTableA, "a\n", 2, 5), 3);
    EXPECT_TRUE(log.hasLine(2, "OpenItem fail"));
}

TEST_F(WriteStep, LeftoverLoadFileIsEmptiedWhenOpened)
{
    writeFile(scratch / "log_data/tmp/W20101015.tmp", "stale row of an earlier run\n");
    ASSERT_EQ(write("fresh\n", kTableW), 0);
    EXPECT_EQ(formatter->closeAndRead()['W'], "fresh\n");
}

TEST_F(WriteStep, ShortWriteIsReported)
{
    FakeEnv env;
    env.onOpen = [](const char* path, const char* mode) {
        return std::string(path).find("/F2010") != std::string::npos ? platform::systemEnv().openFile("/dev/full", mode)
                                                                      : platform::systemEnv().openFile(path, mode);
    };
    const std::string row(0x5FFF, 'x');  // larger than the stream's buffer: written at once
    EXPECT_EQ(write(row), 3);
    EXPECT_TRUE(log.contains("No Entire m_fileInfo.totalfilesize  =0,28"));
    EXPECT_EQ(formatter->fileInfo().totalfilesize, 0u);
    formatter->Clear();
}

TEST_F(WriteStep, FailedCloseIsReportedAndEveryFileIsClosedOnce)
{
    FakeEnv env;
    env.onOpen = [](const char* path, const char* mode) {
        // Table C's rows stay in the stream's buffer until the close, which then fails.
        return std::string(path).find("/C2010") != std::string::npos ? platform::systemEnv().openFile("/dev/full", mode)
                                                                      : platform::systemEnv().openFile(path, mode);
    };
    ASSERT_EQ(write("a\n", kTableA), 0);
    ASSERT_EQ(write("c\n", kTableC), 0);
    ASSERT_EQ(write("t\n", kTableT), 0);
    EXPECT_EQ(formatter->Clear(), -1);
    for (const LoadFileSlot& slot : formatter->fileInfo().items) {
        EXPECT_EQ(slot.file, nullptr);
        EXPECT_EQ(slot.opened, 0);
    }
    EXPECT_EQ(readFile(scratch / "log_data/tmp/T20101015.tmp"), "t\n");  // closed after the failure
    EXPECT_EQ(formatter->fileInfo().totalfilesize, 0u);
    EXPECT_FALSE(formatter->fileInfo().firstWriteSet);
    EXPECT_EQ(formatter->Clear(), 0);  // nothing left to close twice
}

}  // namespace
