#pragma once
// The bulk loader's main run loop: its schedule from start to stop.
//
// initLoader finds the program directory, the data root and the temporary directory and checks
// that the server's data directory may be used. Then the outer cycle runs while no stop was
// requested: the account list path, the completeness check when due, the full pass
// (CheckAllAndLoad), the table check when due (CCheckSchedule), and the inner cycle, which polls
// the left paths and the operation logs, looks for changed accounts or devices every 600 seconds
// and sleeps SleepTime seconds between polls until RecheckInterTime seconds have passed.
// Intervals are measured on the monotonic clock.
//
// A failing periodic check is logged and the loop goes on: the loading must not stop over it.
// The run ends as Failed when the loader cannot start, the account list cannot be read, or a
// poll step fails as a whole; the process then ends with a non-zero status and its service
// manager starts it again. Every sleep and wait ends within a fraction of a second after a stop
// request; the run then ends as Stopped. Messages carry the source name "loadaction".
#include <cstdint>
#include <string>

#include "bulkfeed/pipeline/load_action.h"
#include "bulkfeed/runloop/check_schedule.h"

enum class RunEnd { Stopped, Failed };

class CMainRun {
public:
    static constexpr int64_t kDeviceCheckSeconds = 600;

    // modulePath: the running program's full path (platform::modulePath()).
    CMainRun(CLoadAction& loader, std::string modulePath);

    // initLoader, then the cycles until a stop or a failure. The connection is closed at the end.
    RunEnd Run();

    const std::string& listPath() const { return m_listPath; }

private:
    int initLoader();
    int UpdateProcessPath();
    int InitListPath();
    RunEnd Cycles();
    void CompletionCheckIfDue();
    int TableCheckIfDue();
    // Stopped, Failed, or nothing when the outer cycle begins again.
    enum class InnerEnd { Again, Stopped, Failed };
    InnerEnd InnerCycle();

    CLoadAction& m_loader;
    std::string m_modulePath;
    std::string m_processPath;
    std::string m_listPath;
    CCheckSchedule m_schedule{""};
};
