// The shipped check script deploy/hx/checkalltables.cmd, run as the loader runs it (directly,
// with its six arguments) against the test server: its verdicts, the tolerance that keeps good
// tables, its refusals, and its credentials file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "common/logstore/file_status.h"
#include "common/logstore/log_store_access.h"
#include "common/platform/program_run.h"
#include "support/mysql_test_server.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

const char* const kShippedScript = TEST_SOURCE_DIR "/deploy/hx/checkalltables.cmd";
const char* const kAccount = "cs_script";
constexpr int kDay = 20101015;

class CheckAllTablesScript : public ::testing::Test {
protected:
    CheckAllTablesScript() : m_db(kAccount), m_root(kAccount)
    {
        fs::create_directories(m_dir / "hx");
        fs::copy_file(kShippedScript, script());
        chmod(script().c_str(), 0755);
        const MysqlTestServer& server = mysqlTestServer();
        writeCredentials("[client]\nhost = " + server.host + "\nport = " + std::to_string(server.port) +
                         "\nuser = " + server.user + "\npassword = " + server.password + "\nprotocol = tcp\n");
        fs::create_directories(m_dir / "base/MYSQL/MySQL Server 5.0");
        fs::create_directories(logData() + "/" + kAccount);
    }

    std::string script() const { return m_dir / "hx/checkalltables.cmd"; }
    std::string logData() const { return m_dir / "base/log_data"; }
    void writeCredentials(const std::string& text, unsigned mode = 0600)
    {
        const std::string path = m_dir / "hx/checkalltables.cnf";
        writeFile(path, text);
        chmod(path.c_str(), mode);
    }
    std::string statusFile(const std::string& device, char letter = 'T') const
    {
        return logData() + "/" + kAccount + "/" + device + "/" + std::to_string(kDay) + "/read_status/loader_" +
               letter;
    }
    void position(const std::string& device, uint32_t records)
    {
        fs::create_directories(fs::path(statusFile(device)).parent_path());
        FileStatus status;
        status.fileid = 1;
        status.offset = 4096;
        status.recordid = records;
        ASSERT_EQ(saveStatus(statusFile(device).c_str(), status), 0);
    }
    // The day's T table with rows rows.
    void table(int rows)
    {
        ASSERT_EQ(m_root.exec("CREATE TABLE T20101015 (record_no INT)"), 0u);
        for (int i = 0; i < rows; ++i)
            ASSERT_EQ(m_root.exec("INSERT INTO T20101015 VALUES (" + std::to_string(i) + ")"), 0u);
    }

    // The script's answer line; status gets its exit status.
    std::string ask(const std::vector<std::string>& arguments, int* status = nullptr)
    {
        std::vector<std::string> argv{script()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        platform::ProgramLimits limits;
        limits.timeoutMs = 30000;
        platform::ProgramRun run = platform::runProgram(argv, limits);
        EXPECT_TRUE(run.started);
        if (status)
            *status = run.exitStatus;
        return run.output;
    }
    std::string ask(const std::string& devices = "devid_1,devid_2", int* status = nullptr)
    {
        return ask({kAccount, std::to_string(kDay), "T", logData(), m_dir / "base/MYSQL/MySQL Server 5.0/", devices},
                   status);
    }

    ScratchDir m_dir;
    ScratchDatabase m_db;
    RootConnection m_root;
};

struct VerdictCase {
    const char* name;
    int positions[2];  // records of devid_1 and devid_2; -1 for no read position
    int rows;          // rows of the table; -1 for no table
    const char* answer;
};

void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class CheckAllTablesVerdict : public CheckAllTablesScript, public ::testing::WithParamInterface<VerdictCase> {};

// Faults caught: a table that lost its rows called good; a good table called damaged (records
// that make no row, a day not loaded yet); the loaded count not summed over the devices.
TEST_P(CheckAllTablesVerdict, TheAnswerLeansToOk)
{
    const VerdictCase& c = GetParam();
    for (int d = 0; d < 2; ++d)
        if (c.positions[d] >= 0)
            position("devid_" + std::to_string(d + 1), uint32_t(c.positions[d]));
    if (c.rows >= 0)
        table(c.rows);
    int status = -1;
    EXPECT_EQ(ask("devid_1,devid_2", &status), c.answer);
    EXPECT_EQ(status, 0);
}

const VerdictCase kVerdicts[] = {
    {"NoPositions", {-1, -1}, 10, "status_file_not_exist\n"},
    {"TableMissing", {6, 4}, -1, "not_math 0 10\n"},
    {"TableEmpty", {6, -1}, 0, "not_math 0 6\n"},
    {"LessThanHalf", {6, 4}, 4, "not_math 4 10\n"},
    {"HalfIsEnough", {6, 4}, 5, "ok 5 10\n"},
    {"AllThere", {6, 4}, 10, "ok 10 10\n"},
    {"MoreRowsThanRecords", {1, 1}, 10, "ok 10 2\n"},
    {"NothingLoadedYet", {0, 0}, -1, "ok 0 0\n"},
};

INSTANTIATE_TEST_SUITE_P(Verdicts, CheckAllTablesVerdict, ::testing::ValuesIn(kVerdicts),
                         [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

// Fault caught: an operator's day taken in hand reloaded by the loader.
TEST_F(CheckAllTablesScript, AnOperatorMarkerAnswersManualDelete)
{
    position("devid_1", 5);
    writeFile(logData() + "/" + kAccount + "/manual_delete/" + std::to_string(kDay), "");
    EXPECT_EQ(ask(), "manual_delete\n");
}

// Faults caught: arguments used unchecked (a path, a statement or a shell built from them); a
// device name with shell syntax run as a command.
TEST_F(CheckAllTablesScript, ArgumentsAreCheckedAndNamesNeverRun)
{
    const std::string server = m_dir / "base/MYSQL/MySQL Server 5.0/";
    const std::string day = std::to_string(kDay);
    const std::vector<std::vector<std::string>> refused = {
        {kAccount, day, "T", logData(), server},
        {"cs_script`id`", day, "T", logData(), server, "devid_1"},
        {"cs'script", day, "T", logData(), server, "devid_1"},
        {kAccount, "2010101", "T", logData(), server, "devid_1"},
        {kAccount, "2010101x", "T", logData(), server, "devid_1"},
        {kAccount, day, "X", logData(), server, "devid_1"},
        {kAccount, day, "TT", logData(), server, "devid_1"},
        {kAccount, day, "T", "base/log_data", server, "devid_1"},
        {kAccount, day, "T", logData() + "/absent", server, "devid_1"},
        {kAccount, day, "T", logData(), server, ""},
        {kAccount, day, "T", logData(), server, "devid_1,../../x"},
        {kAccount, day, "T", logData(), server, "other_1"},
    };
    for (const auto& arguments : refused) {
        int status = -1;
        const std::string answer = ask(arguments, &status);
        EXPECT_EQ(answer.rfind("error ", 0), 0u) << answer;
        EXPECT_EQ(status, 2) << answer;
    }

    const std::string device = "devid_$(touch pwned)`touch pwned2`'\"; touch pwned3 *";
    position(device, 3);
    table(3);
    EXPECT_EQ(ask("devid_1," + device), "ok 3 3\n");
    for (const char* made : {"pwned", "pwned2", "pwned3"}) {
        EXPECT_FALSE(fs::exists(m_dir / made));
        EXPECT_FALSE(fs::exists(m_dir / ("hx/" + std::string(made))));
        EXPECT_FALSE(fs::exists(made));
    }
}

// Faults caught: a damaged read position counted (a garbage count that makes a good table look
// short), a server that cannot be asked taken for a missing table.
TEST_F(CheckAllTablesScript, DoubtfulInputsAnswerErrorNeverNotMatch)
{
    position("devid_1", 8);
    std::string bytes = readFile(statusFile("devid_1"));
    bytes[12] ^= 0x40;  // the record count, no longer covered by its check sum
    writeFile(statusFile("devid_1"), bytes);
    int status = -1;
    EXPECT_EQ(ask("devid_1", &status), "error read position with a bad check sum\n");
    EXPECT_EQ(status, 2);

    position("devid_1", 8);
    writeCredentials("[client]\nhost = 127.0.0.1\nport = 1\nuser = nobody\nprotocol = tcp\n");
    EXPECT_EQ(ask("devid_1", &status), "error server cannot be asked\n");
    EXPECT_EQ(status, 2);
}

// Fault caught: credentials taken from a file other users may read (or replace).
TEST_F(CheckAllTablesScript, CredentialsReadableByOthersAreRefused)
{
    position("devid_1", 8);
    const MysqlTestServer& server = mysqlTestServer();
    writeCredentials("[client]\nhost = " + server.host + "\nport = " + std::to_string(server.port) +
                         "\nuser = " + server.user + "\npassword = " + server.password + "\n",
                     0644);
    int status = -1;
    EXPECT_EQ(ask("devid_1", &status).rfind("error credentials file readable by others (mode 644)", 0), 0u);
    EXPECT_EQ(status, 2);

    fs::remove(m_dir / "hx/checkalltables.cnf");
    EXPECT_EQ(ask("devid_1", &status).rfind("error no credentials file", 0), 0u);
    EXPECT_EQ(status, 2);
}

}  // namespace
