/*
 * Sets up and drives a copy of the bulk loader over the pipeline tests' installation. The
 * constructor copies the built program and the shipped check script into the program directory,
 * then writes the script's credentials and the default loadvars.inf. A failed copy is recorded in
 * m_error rather than thrown, so callers check ok() before calling start(). Started processes are
 * held in m_processes until the destructor kills them, and the run log is followed through m_log,
 * which waitForLine and logTail read.
 */
#include "support/bulkfeed/bulkfeed_installation.h"

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "support/mysql_test_server.h"
#include "support/private_instance_guard.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {
const char* const kProgram = TEST_BINARY_DIR "/bulkfeed/bulkfeed";
const char* const kShippedScript = TEST_SOURCE_DIR "/deploy/hx/checkalltables.cmd";
}  // namespace

// m_log is built after m_pipeline because it is declared after it, and its path comes from the
// pipeline's program directory.
BulkfeedInstallation::BulkfeedInstallation(const std::vector<std::string>& accounts)
    : m_pipeline(accounts), m_log(m_pipeline.programDirectory() + "/log/bulkfeed", "bulkfeed")
{
    std::string guardError;
    // Static, so the note about the shared guard is printed once per test process rather than once
    // per installation.
    static bool told = false;
    // When the guard cannot be made private, the installation goes on with the machine-wide guard;
    // the only effect is the note.
    if (!usePrivateInstanceGuard(kEventName, guardError) && !told) {
        told = true;
        std::cerr << "note: the single-instance guard is shared with the whole machine (" << guardError << ")\n";
    }
    std::error_code ec;
    // ec carries the reason a copy fails; returning early leaves the later files unwritten and
    // makes ok() report false.
    if (!fs::copy_file(kProgram, programPath(), fs::copy_options::overwrite_existing, ec)) {
        m_error = std::string("cannot copy ") + kProgram + ": " + ec.message();
        return;
    }
    if (!fs::copy_file(kShippedScript, scriptPath(), fs::copy_options::overwrite_existing, ec)) {
        m_error = std::string("cannot copy ") + kShippedScript + ": " + ec.message();
        return;
    }
    // The loader runs the script directly, so it must be executable.
    chmod(scriptPath().c_str(), 0755);
    const MysqlTestServer& server = mysqlTestServer();
    const std::string credentials = programDirectory() + "/checkalltables.cnf";
    writeFile(credentials, "[client]\nhost = " + server.host + "\nport = " + std::to_string(server.port) +
                               "\nuser = " + server.user + "\npassword = " + server.password + "\nprotocol = tcp\n");
    // Mode 0600 because the check script refuses a credentials file that other users can read.
    chmod(credentials.c_str(), 0600);
    writeSettings();
}

BulkfeedInstallation::~BulkfeedInstallation()
{
    for (auto& process : m_processes)
        process->kill();
}

std::string BulkfeedInstallation::alarmFile() const
{
    // The alarm file sits beside the program directory rather than inside it: for program
    // directory R/hx it is R/zoraz/temp/mailbubble.ini.
    return fs::path(programDirectory()).parent_path().string() + "/zoraz/temp/mailbubble.ini";
}

void BulkfeedInstallation::writeSettings(const std::string& extraLines)
{
    // Each default line ends in "\r\n", so extraLines always start on a line of their own.
    writeFile(programDirectory() + "/config/loadvars.inf",
              "[varias]\r\nSleepTime = 30\r\nMaxLoadFileSize = 20\r\nMaxLoadFileInterTime = 60\r\n"
              "MinLeftSize = 10\r\nMaxReadFileInterTime = 60\r\nRecheckInterTime = 600\r\nPathApply = 0\r\n"
              "MemDiskSize = 20\r\nCheckInDates = 3\r\n" +
                  extraLines);
}

void BulkfeedInstallation::writeCheckScript(const std::string& body)
{
    // The "#!/bin/sh" line lets the loader run the body directly as a shell script.
    writeFile(scriptPath(), "#!/bin/sh\n" + body);
    chmod(scriptPath().c_str(), 0755);
}

ChildProcess& BulkfeedInstallation::start()
{
    // Each child is held through a unique_ptr, so the reference returned here stays valid when
    // later starts grow the vector.
    m_processes.push_back(
        std::make_unique<ChildProcess>(programPath(), programDirectory(), std::vector<std::string>{},
                                       programDirectory() + "/stdio.txt"));
    return *m_processes.back();
}

std::string BulkfeedInstallation::stdio() const { return readFile(programDirectory() + "/stdio.txt"); }

long BulkfeedInstallation::waitForLine(const std::string& text, size_t from, std::chrono::milliseconds deadline)
{
    // The line matches if text appears anywhere in it; from lets a caller skip lines logged before
    // the action it is waiting on.
    return m_log.waitForLine([&](const std::string& line) { return line.find(text) != std::string::npos; }, from,
                             deadline);
}

std::string BulkfeedInstallation::logTail(size_t lines)
{
    // refresh reads any lines written since the last read. With fewer lines than asked for, the
    // text starts at index 0.
    m_log.refresh();
    const size_t n = m_log.lines().size();
    return m_log.text(n > lines ? n - lines : 0);
}

int BulkfeedInstallation::daysAgo(int back)
{
    time_t when = time(nullptr);
    struct tm today;
    localtime_r(&when, &today);
    // A day number below 1 is left to mktime to normalise: the 2nd minus 3 days is day -1, which
    // becomes the second-to-last day of the previous month.
    today.tm_mday -= back;
    today.tm_hour = 12;  // away from any change of summer time
    // A value of -1 lets mktime work out whether summer time holds on the target day.
    today.tm_isdst = -1;
    when = mktime(&today);
    struct tm day;
    localtime_r(&when, &day);
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections before forming the
    // YYYYMMDD number.
    return (day.tm_year + 1900) * 10000 + (day.tm_mon + 1) * 100 + day.tm_mday;
}
