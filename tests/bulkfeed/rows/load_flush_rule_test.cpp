// The flush test and the strategic save: flushes at the size limit (one MiB short of the memory
// disk when load files go there) or at the age limit, positions saved on every tenth flush.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulkfeed/rows/load_flush_rule.h"
#include "support/bulkfeed/formatter_fixture.h"
#include "support/fake_env.h"

namespace {

constexpr uint32_t MiB = 1u << 20;

TEST(LoadFlushRule, SizeLimit)
{
    struct Case {
        bool pathApply;
        uint32_t maxLoadFileSize, memDiskSize, limit;
    } cases[] = {
        {false, 20 * MiB, 10 * MiB, 20 * MiB},  // the memory disk counts only when used
        {true, 50 * MiB, 20 * MiB, 19 * MiB},
        {true, 5 * MiB, 20 * MiB, 5 * MiB},
        {true, 20 * MiB, 21 * MiB, 20 * MiB},
        {true, 20 * MiB, MiB / 2, 0},  // a disk below the reserve flushes at every row
    };
    for (const Case& c : cases) {
        LoadFileSettings settings;
        settings.pathApply = c.pathApply;
        settings.maxLoadFileSize = c.maxLoadFileSize;
        settings.memDiskSize = c.memDiskSize;
        EXPECT_EQ(CLoadFlushRule(settings).SizeLimit(), c.limit) << c.pathApply << " " << c.memDiskSize;
    }
}

TEST(LoadFlushRule, FlushBySizeOrAge)
{
    RunLogCapture log;
    FakeEnv env;
    env.setNow(5000);
    LoadFileSettings settings;
    settings.pathApply = true;
    settings.maxLoadFileSize = 50 * MiB;
    settings.memDiskSize = 20 * MiB;
    settings.maxLoadFileInterTime = 60;
    CLoadFlushRule rule(settings);
    EXPECT_FALSE(rule.NeedForceLoad(19 * MiB - 1, 4941));
    EXPECT_EQ(rule.SaveCounter(), 0);
    EXPECT_TRUE(rule.NeedForceLoad(19 * MiB, 5000));
    EXPECT_TRUE(log.hasLine(3, "test 19922944 19922944 52428800 0 0 60 19922944"));
    EXPECT_EQ(rule.SaveCounter(), 1);
    EXPECT_TRUE(rule.NeedForceLoad(10, 4940));
    EXPECT_TRUE(log.hasLine(3, "test 10 19922944 52428800 1 60 60 19922944"));
    EXPECT_EQ(rule.SaveCounter(), 2);
}

TEST(LoadFlushRule, SaveOnEveryTenthFlush)
{
    RunLogCapture log;
    LoadFileSettings settings;
    settings.maxLoadFileSize = 1;
    CLoadFlushRule rule(settings);
    std::vector<int> saved;
    auto save = [&](int type) {
        saved.push_back(type);
        return 0;
    };
    for (int flush = 1; flush <= 9; ++flush) {
        ASSERT_TRUE(rule.NeedForceLoad(1, 0));
        ASSERT_EQ(rule.StrategicSaveStatus(save), 0);
    }
    EXPECT_TRUE(saved.empty());
    ASSERT_TRUE(rule.NeedForceLoad(1, 0));
    ASSERT_EQ(rule.StrategicSaveStatus(save), 0);
    EXPECT_EQ(saved, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(rule.SaveCounter(), 0);
    EXPECT_TRUE(log.hasLine(3, "StrategicSaveStatus reset resetSaveCheckSeq"));

    // A failed save ends the round at once; the counter stays, so the next flush tries again.
    for (int flush = 1; flush <= 10; ++flush)
        ASSERT_TRUE(rule.NeedForceLoad(1, 0));
    saved.clear();
    auto failAtT = [&](int type) {
        saved.push_back(type);
        return type == 3 ? 3 : 0;
    };
    EXPECT_EQ(rule.StrategicSaveStatus(failAtT), 3);
    EXPECT_EQ(saved, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(rule.SaveCounter(), 10);
    EXPECT_TRUE(log.hasLine(2, "save status fail"));
}

class MemoryDiskFlush : public FormatterTest {};

TEST_F(MemoryDiskFlush, LoadFilesAreFlushedAtOneMegabyteShortOfTheDisk)
{
    // 20 MiB memory disk, 50 MiB size limit: the rows go out at 19 MiB.
    LoadFileSettings settings;
    settings.pathApply = true;
    settings.memDiskPath = scratch / "ramdisk";
    settings.maxLoadFileSize = 50 * MiB;
    settings.memDiskSize = 20 * MiB;
    settings.maxLoadFileInterTime = 100000;
    RecordingFormatter f(scratch, settings);
    const std::string row = std::string(24574, 'r') + "\n";
    size_t written = 0;
    while (f.loaded.empty()) {
        ASSERT_EQ(f.WriteRow(kTableF, row.data(), uint32_t(row.size()), 1), 0);
        written += row.size();
        ASSERT_LT(written, size_t(21 * MiB));
    }
    const size_t loadedBytes = f.loaded.size() * row.size();
    EXPECT_GE(loadedBytes, size_t(19 * MiB));
    EXPECT_LT(loadedBytes, size_t(19 * MiB) + row.size());
    EXPECT_EQ(f.fileInfo().totalfilesize, row.size());  // the row that found the limit
}

}  // namespace
