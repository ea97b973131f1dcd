// The start-up check of the server's data directory. The tests run as root, who may enter any
// directory; the check is therefore run in a child process that has become the user nobody, on
// directories laid out with the server's modes.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bulkfeed/repair/data_dir_access.h"
#include "common/runtime/run_log.h"
#include "support/forked_child.h"
#include "support/log_lines.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

class DataDirAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(geteuid(), 0u) << "the test needs root to lay out foreign directories";
        std::filesystem::create_directories(dataDir() + "/gwlog");
        std::filesystem::create_directories(dataDir() + "/#innodb_temp");
        std::filesystem::create_directories(logDir);
        ASSERT_EQ(chown(logDir.c_str(), kNobody, kNogroup), 0);
    }
    std::string dataDir() const { return base / "MYSQL/MySQL Server 5.0/data"; }
    void own(const std::string& path, uid_t uid, gid_t gid, mode_t mode)
    {
        ASSERT_EQ(chown(path.c_str(), uid, gid), 0);
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }

    // Runs the check as nobody (in group nogroup, and in group extraGroup when given); its run
    // log goes to logDir. Returns the check's answer and the lines it wrote.
    bool checkAsNobody(std::string& logText, gid_t extraGroup = 0)
    {
        ForkedChild child([&](int) {
            gid_t groups[1] = {extraGroup};
            if (setgroups(extraGroup ? 1 : 0, groups) != 0 || setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
                setresuid(kNobody, kNobody, kNobody) != 0)
                return 99;
            CRealTimeLog childLog(logDir, "log", "child");
            installRunLog(&childLog);
            bool ok = CheckDataDirectoryAccess(base.path());
            installRunLog(nullptr);
            return ok ? 0 : 1;
        });
        int status = child.wait();
        EXPECT_NE(status, 99) << "could not become nobody";
        logText.clear();
        for (const auto& entry : std::filesystem::directory_iterator(logDir + "/log"))
            logText += readFile(entry.path().string());
        std::filesystem::remove_all(logDir + "/log");
        return status == 0;
    }

    ScratchDir base;
    ScratchDir logs;
    std::string logDir = logs / "nobody";
};

TEST_F(DataDirAccess, ServersOwnModesRefuseAnotherUserWithAClearLine)
{
    // As the server leaves them: every directory its own, mode 0700.
    own(dataDir(), 0, 0, 0700);
    own(dataDir() + "/gwlog", 0, 0, 0700);
    std::string text;
    EXPECT_FALSE(checkAsNobody(text));
    EXPECT_NE(text.find("cannot read the MySQL data directory " + dataDir() + ": Permission denied (errno 13, user " +
                        std::to_string(kNobody)),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("run the loader as the MySQL server's user"), std::string::npos);

    // The data directory open to the group, a database directory still private.
    own(dataDir(), 0, kNogroup, 0750);
    EXPECT_FALSE(checkAsNobody(text));
    EXPECT_NE(text.find("cannot read and write the database directory " + dataDir() + "/gwlog"), std::string::npos)
        << text;
}

TEST_F(DataDirAccess, ServersUserOrGroupMayWorkThere)
{
    // Running as the server's user.
    own(dataDir(), kNobody, kNogroup, 0700);
    own(dataDir() + "/gwlog", kNobody, kNogroup, 0700);
    std::string text;
    EXPECT_TRUE(checkAsNobody(text)) << text;
    EXPECT_TRUE(hasLogLine(text, 0, "MySQL data directory " + dataDir() +
                                        ": table files readable in its 1 database directories"))
        << text;

    // Running in the server's group, its directories group-accessible; the server's scratch
    // directory is not looked at.
    const gid_t serverGroup = 4242;
    own(dataDir(), 0, serverGroup, 0770);
    own(dataDir() + "/gwlog", 0, serverGroup, 0770);
    own(dataDir() + "/#innodb_temp", 0, 0, 0700);
    EXPECT_TRUE(checkAsNobody(text, serverGroup)) << text;
}

TEST_F(DataDirAccess, MissingDataDirectoryIsRefused)
{
    std::filesystem::remove_all(base / "MYSQL");
    std::string text;
    EXPECT_FALSE(checkAsNobody(text));
    EXPECT_NE(text.find("No such file or directory (errno 2"), std::string::npos) << text;
}

TEST(DataDirAccessRoot, EmptyDataRootIsRefused)
{
    RunLogCapture log;
    EXPECT_FALSE(CheckDataDirectoryAccess(""));
    EXPECT_TRUE(log.hasLine(2, "no MySQL data directory under \"\""));
}

}  // namespace
