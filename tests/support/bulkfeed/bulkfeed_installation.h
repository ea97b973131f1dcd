#pragma once
// The bulk loader run as a real program against the test server, for end-to-end and crash tests.
// It extends the pipeline tests' installation (databases, dbconf.ini, gwlog.xml, mysql_path.ini,
// account file, stores with manifests, expected tables) with what the running program needs:
//
//   R/hx/bulkfeed                 a copy of the built program (run log in R/hx/log/bulkfeed)
//   R/hx/config/loadvars.inf      its settings (the defaults unless a test gives others)
//   R/hx/checkalltables.cmd       the shipped check script, or one a test writes
//   R/hx/checkalltables.cnf       the script's credentials for the test server (mode 0600)
//
// Processes started here are killed and reaped when the installation goes away, on every test
// path. The single-instance guard is made private to the test process and its children.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/bulkfeed/pipeline_installation.h"
#include "support/child_process.h"
#include "support/run_log_follower.h"

class BulkfeedInstallation {
public:
    static constexpr const char* kEventName = "Global\\HalvexEvent_Bulkfeed";

    explicit BulkfeedInstallation(const std::vector<std::string>& accounts);
    ~BulkfeedInstallation();

    bool ok() const { return m_error.empty() && m_pipeline.ok(); }
    const std::string& error() const { return m_error; }
    PipelineInstallation& pipeline() { return m_pipeline; }
    const std::string& programDirectory() const { return m_pipeline.programDirectory(); }
    std::string programPath() const { return programDirectory() + "/bulkfeed"; }
    std::string scriptPath() const { return programDirectory() + "/checkalltables.cmd"; }
    std::string alarmFile() const;

    // loadvars.inf: the nine defaults, then these lines ("Key = value\r\n" each).
    void writeSettings(const std::string& extraLines = "");
    // Replaces the check script by a shell script of this body.
    void writeCheckScript(const std::string& body);

    // Starts the program in its directory; the standard streams go to R/hx/stdio.txt.
    ChildProcess& start();
    RunLogFollower& runLog() { return m_log; }
    std::string stdio() const;

    // Waits for a run-log line from index `from` on that contains text; its index or -1.
    long waitForLine(const std::string& text, size_t from, std::chrono::milliseconds deadline);
    // The last lines of the run log, for failure messages.
    std::string logTail(size_t lines = 60);

    // The date number of the local day `back` days before today.
    static int daysAgo(int back);

private:
    PipelineInstallation m_pipeline;
    RunLogFollower m_log;
    std::vector<std::unique_ptr<ChildProcess>> m_processes;
    std::string m_error;
};
