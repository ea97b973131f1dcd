// Sorting a failed load, and a repair that gets no answer from the server (no server here).
#include <gtest/gtest.h>

#include <string>

#include "bulkfeed/repair/table_repair.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"

namespace {

class TableRepair : public ::testing::Test {
protected:
    ScratchDir scratch;
    RunLogCapture log;
    LoadPaths paths{"", "", scratch.path()};
    LoaderMysql mysql;
    std::string database = "gwlog", table = "F20101015";
    LoadContext ctx{mysql, paths, database, table};
    CTableRepair repair{ctx};
};

// Connection errors are answered by reconnecting, every other error by a repair. MariaDB reports
// a connection the server killed as 1927: that is no damage.
TEST_F(TableRepair, ConnectionErrorsReconnectAndTheRestGoToRepair)
{
    const struct {
        int error;
        int expected;
    } cases[] = {{2000, -554}, {2006, -554}, {2013, -554}, {2054, -554}, {1317, -554}, {1927, -554}, {1053, -554},
                 {5, -554},    {1999, 0},    {2055, 0},    {126, 0},     {1030, 0},    {29, 0},      {13, 0},
                 {1034, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(repair.SolveDbErrs(c.error), c.expected);
        EXPECT_TRUE(log.hasLine(3, "SolveDbErrs " + std::to_string(c.error)));
    }
}

// A REPAIR TABLE that could not even be sent is no successful repair: nothing is reloaded and the
// table counts as not repaired.
TEST_F(TableRepair, RepairWithoutAnAnswerIsNoSuccess)
{
    EXPECT_EQ(repair.TbBrokenSolve("/srv/R/log_data/tmp/F20101015.tmp.load"), -555);
    EXPECT_TRUE(log.hasLine(2, "m_mysql->ExcuteSQL repair1: -3"));
    EXPECT_FALSE(log.contains("SUCCESS"));
    EXPECT_FALSE(log.contains("After repair"));
}

TEST_F(TableRepair, TableNameThatIsNoPlainNameIsNotRepaired)
{
    table = "F2010'; drop";
    EXPECT_EQ(repair.TbBrokenSolve("/srv/R/log_data/tmp/F20101015.tmp.load"), 3);
    EXPECT_FALSE(log.contains("repair1"));
}

}  // namespace
