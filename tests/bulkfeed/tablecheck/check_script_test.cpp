// The check script's arguments, its answers and how it is run: directly, with its whole output
// read, bounded in time and by the stop request.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "bulkfeed/tablecheck/check_script.h"
#include "common/runtime/running_flag.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"

namespace {

struct AnswerCase {
    const char* output;
    CheckAnswer expected;
};

// Fault caught: an answer read by more or less than its first word (a "not_math" in the middle
// of an error text dropping a table, a misspelt verdict taken as one).
TEST(CheckScriptAnswer, OnlyTheFirstWordCounts)
{
    const AnswerCase cases[] = {
        {"status_file_not_exist\n", CheckAnswer::StatusFileNotExist},
        {"manual_delete\n", CheckAnswer::ManualDelete},
        {"not_math 0 24\n", CheckAnswer::NotMatch},
        {"not_math", CheckAnswer::NotMatch},
        {"ok 24 24\n", CheckAnswer::Other},
        {"", CheckAnswer::Other},
        {" not_math 0 24", CheckAnswer::Other},
        {"error server cannot be asked, not_math\n", CheckAnswer::Other},
        {"Not_math 0 1", CheckAnswer::Other},
        {"manual", CheckAnswer::Other},
    };
    for (const AnswerCase& c : cases)
        EXPECT_EQ(interpretCheckAnswer(c.output), c.expected) << c.output;
}

// Fault caught: a device list that cannot be read back as the devices it came from.
TEST(CheckScriptDevices, TheListJoinsNamesAndRefusesNamesHoldingTheSeparator)
{
    std::string list;
    EXPECT_TRUE(joinDeviceList({"devid_1", "devid_$(x)'\" ;"}, list));
    EXPECT_EQ(list, "devid_1,devid_$(x)'\" ;");
    EXPECT_TRUE(joinDeviceList({}, list));
    EXPECT_EQ(list, "");
    EXPECT_FALSE(joinDeviceList({"devid_1", "devid_2,devid_3"}, list));
}

class CheckScriptRun : public ::testing::Test {
protected:
    CheckScriptCall call(const std::string& body)
    {
        writeFile(m_dir / kCheckScriptName, "#!/bin/sh\n" + body);
        chmod((m_dir / kCheckScriptName).c_str(), 0755);
        CheckScriptCall c;
        c.programDirectory = m_dir.path();
        c.account = "acct-1";
        c.date = 20101015;
        c.letter = 'T';
        c.logDataDirectory = "/base/log_data";
        c.serverDirectory = "/base/MYSQL/MySQL Server 5.0/";
        c.deviceList = "devid_1,devid_`touch " + (m_dir / "pwned") + "`$(touch " + (m_dir / "pwned") + ")'\"";
        return c;
    }
    ScratchDir m_dir;
    RunLogCapture m_log;
};

// Fault caught: names from directory listings reaching a shell (command injection), or the
// arguments arriving in another order or form than the script expects.
TEST_F(CheckScriptRun, ArgumentsReachTheScriptAsTheyAreWithoutAShell)
{
    CheckScriptCall c = call("for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    std::string answer;
    ASSERT_EQ(RunCheckScript(c, 10, answer), 0);
    EXPECT_EQ(answer, "[acct-1][20101015][T][/base/log_data][/base/MYSQL/MySQL Server 5.0/][" + c.deviceList + "]");
    EXPECT_FALSE(std::ifstream(m_dir / "pwned").good());
}

// Faults caught: an answer of unbounded size kept whole; a failed script's words taken as its
// verdict; a script that never ends waited for; a stop request not ending the wait.
TEST_F(CheckScriptRun, TheAnswerIsBoundedAndTakenOnlyFromAScriptThatSucceeded)
{
    std::string answer;
    ASSERT_EQ(RunCheckScript(call("yes 'ok 1 1' | head -c 100000\n"), 10, answer), 0);
    EXPECT_EQ(answer.size(), kCheckAnswerSize);
    EXPECT_EQ(answer.compare(0, 7, "ok 1 1\n"), 0);

    ASSERT_EQ(RunCheckScript(call("echo not_math 0 5\nexit 3\n"), 10, answer), 0);
    EXPECT_EQ(answer, "");
    EXPECT_TRUE(m_log.contains("check script acct-1 20101015 T failed with exit status 3, answer not taken"));

    EXPECT_EQ(RunCheckScript(call("exec sleep 600\n"), 1, answer), 3);
    EXPECT_TRUE(m_log.contains("check script acct-1 20101015 T killed after 1 s without an answer"));

    requestStop();
    const int stopped = RunCheckScript(call("exec sleep 600\n"), 600, answer);
    g_running = 1;
    EXPECT_EQ(stopped, -552);
}

// Fault caught: a script that is missing or cannot be run taken for an answer.
TEST_F(CheckScriptRun, AScriptThatCannotBeStartedFails)
{
    CheckScriptCall c = call("echo ok\n");
    chmod((m_dir / kCheckScriptName).c_str(), 0644);
    std::string answer;
    EXPECT_EQ(RunCheckScript(c, 10, answer), 3);
    EXPECT_TRUE(m_log.contains("popen " + (m_dir / kCheckScriptName) + " fail errno 13"));
}

}  // namespace
