// The .frm backups beside the log store, on files laid out by hand (no server): where a backup
// lies, that a new backup replaces an old one whole, and that a restored .frm belongs to the
// owner of the database directory so the server can read it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bulkfeed/hxlog/hx_log_file.h"
#include "bulkfeed/repair/table_repair.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"

namespace {

constexpr uid_t kNobody = 65534;

class FrmBackup : public ::testing::Test {
protected:
    void SetUp() override { installHxLogFile(&hxLog); }
    void TearDown() override { installHxLogFile(nullptr); }

    std::string live(const std::string& db, const std::string& table) const
    {
        return scratch / ("MYSQL/MySQL Server 5.0/data/" + db + "/" + table + ".frm");
    }
    std::string backup(const std::string& db, const std::string& day, const std::string& table) const
    {
        return scratch / ("log_data/" + db + "/" + day + "/frm/" + table + ".frm");
    }

    ScratchDir scratch;
    ScratchDir hxDir;
    CHxLogFile hxLog{hxDir.path()};
    RunLogCapture log;
    LoadPaths paths{"", "", scratch.path()};
    LoaderMysql mysql;
    std::string database = "db1", table;
    LoadContext ctx{mysql, paths, database, table};
    CTableRepair repair{ctx};
};

TEST_F(FrmBackup, BackupLiesBelowTheDayOrTheOprlogDirectory)
{
    writeFile(live("db1", "A20101015"), "A definition");
    writeFile(live("db1", "oprlog"), "oprlog definition");
    EXPECT_EQ(repair.SolveFrmPo("db1", "A20101015", CTableRepair::kFrmBackup), 0);
    EXPECT_EQ(repair.SolveFrmPo("db1", "oprlog", CTableRepair::kFrmBackup), 0);
    EXPECT_EQ(readFile(backup("db1", "20101015", "A20101015")), "A definition");
    EXPECT_EQ(readFile(backup("db1", "oprlog", "oprlog")), "oprlog definition");
    EXPECT_TRUE(log.hasLine(3, "copy " + live("db1", "oprlog") + " to " + backup("db1", "oprlog", "oprlog")));
}

// A backup left from an earlier table of the same name (dropped by a recovery, created again from
// a changed definition) would bring the old definition back over the new table's data.
TEST_F(FrmBackup, NewBackupReplacesAnOldOneWhole)
{
    writeFile(backup("db1", "20101015", "T20101015"), "old definition without result");
    writeFile(live("db1", "T20101015"), "current definition");
    EXPECT_EQ(repair.SolveFrmPo("db1", "T20101015", CTableRepair::kFrmBackup), 0);
    EXPECT_EQ(readFile(backup("db1", "20101015", "T20101015")), "current definition");
    EXPECT_FALSE(std::filesystem::exists(backup("db1", "20101015", "T20101015") + ".part"));
}

TEST_F(FrmBackup, RestoreOverwritesTheLiveFileAndGivesItTheDirectorysOwner)
{
    writeFile(backup("db1", "20101015", "F20101015"), "saved definition");
    writeFile(live("db1", "F20101015"), "broken");
    const std::string dbDir = scratch / "MYSQL/MySQL Server 5.0/data/db1";
    ASSERT_EQ(chown(dbDir.c_str(), kNobody, kNobody), 0) << "the tests run as root";
    ASSERT_EQ(chmod(dbDir.c_str(), 0700), 0);

    EXPECT_EQ(repair.SolveFrmPo("db1", "F20101015", CTableRepair::kFrmRestore), 0);
    EXPECT_EQ(readFile(live("db1", "F20101015")), "saved definition");
    struct stat st;
    ASSERT_EQ(stat(live("db1", "F20101015").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, gid_t(kNobody));
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST_F(FrmBackup, MissingSourceFailsInBothDirections)
{
    EXPECT_EQ(repair.SolveFrmPo("db1", "F20101015", CTableRepair::kFrmRestore), 3);
    EXPECT_TRUE(log.hasLine(3, "src " + backup("db1", "20101015", "F20101015") + " not exist"));
    EXPECT_EQ(repair.SolveFrmPo("db1", "F20101015", CTableRepair::kFrmBackup), 3);
    EXPECT_TRUE(log.hasLine(3, "src " + live("db1", "F20101015") + " not exist"));
}

TEST_F(FrmBackup, CopyFailureIsLoggedInBothLogs)
{
    writeFile(backup("db1", "20101015", "F20101015"), "saved definition");
    // A directory where the live file belongs cannot be written over.
    std::filesystem::create_directories(live("db1", "F20101015"));
    EXPECT_EQ(repair.SolveFrmPo("db1", "F20101015", CTableRepair::kFrmRestore), 3);
    EXPECT_TRUE(log.hasLine(2, "copyfile fail"));
    EXPECT_EQ(hxLog.Position(), CHxLogFile::kLineSize);
}

TEST_F(FrmBackup, NamesThatAreNoSinglePathComponentAreRefused)
{
    for (const char* name : {"..", "a/b", "."}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(repair.SolveFrmPo(name, "F20101015", CTableRepair::kFrmBackup), 3);
        EXPECT_EQ(repair.SolveFrmPo("db1", name, CTableRepair::kFrmBackup), 3);
    }
    EXPECT_TRUE(log.hasLine(2, "GetBakFrmName fail"));
}

}  // namespace
