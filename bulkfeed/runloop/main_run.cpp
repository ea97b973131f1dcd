/*
 * Drives CLoadAction through an outer and an inner cycle until the running flag clears or a step
 * fails. Run calls initLoader, which finds the program directory, sets the loader paths, checks
 * data-directory access and loads the check schedule, and then calls Cycles; the MySQL connection
 * is closed on both exits of Run. Each outer pass rebuilds the account list path, runs each
 * periodic check that CCheckSchedule reports due, and does the full pass. InnerCycle then polls
 * the logs until its interval runs out, an account or device change shows, or a stop or failure
 * happens. Loader code 3 means failure and -552 means a stop was requested.
 */
#include "bulkfeed/runloop/main_run.h"

#include <cerrno>

#include "bulkfeed/accounts/account_change.h"
#include "bulkfeed/checks/completion_check.h"
#include "bulkfeed/repair/data_dir_access.h"
#include "common/platform/clock.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"
#include "common/runtime/running_flag.h"

namespace {

const char kSource[] = "loadaction";

// Truncates to whole seconds for log messages: 2599 ms gives 2.
int seconds(int64_t milliseconds) { return int(milliseconds / 1000); }

}  // namespace

CMainRun::CMainRun(CLoadAction& loader, std::string modulePath)
    : m_loader(loader), m_modulePath(std::move(modulePath))
{
}

RunEnd CMainRun::Run()
{
    if (initLoader() != 0) {
        RUN_LOG(LOG_ERROR, kSource, "initLoader fail");
        m_loader.CloseMysqlIfOpen();
        return RunEnd::Failed;
    }
    RUN_LOG(LOG_DETAIL, kSource, "---------------------main run------------------------");
    RunEnd end = Cycles();
    m_loader.CloseMysqlIfOpen();
    return end;
}

int CMainRun::UpdateProcessPath()
{
    // An empty module path counts as a failed lookup; errno is logged as it stands.
    if (m_modulePath.empty()) {
        RUN_LOG(LOG_ERROR, kSource, "GetModuleFileName fail, errcode %d", errno);
        RUN_LOG(LOG_ERROR, kSource, "UpdateProcessPath fail");
        return -1;
    }
    // Cuts at the last '/' or '\\': "/opt/bf/loader" gives "/opt/bf". A path without a separator
    // leaves m_processPath unchanged and still returns 0.
    const size_t cut = m_modulePath.find_last_of("/\\");
    if (cut != std::string::npos)
        m_processPath = m_modulePath.substr(0, cut);
    return 0;
}

int CMainRun::initLoader()
{
    if (UpdateProcessPath() != 0)
        return -1;
    if (m_loader.InitLoaderPaths(m_processPath) != 0)
        return -1;
    // Without access to the table files every check and repair would misjudge the tables: the
    // loader does not start, and the run log says which user it needs.
    if (!CheckDataDirectoryAccess(m_loader.sqlPath()))
        return -1;
    // The schedule is built only here because its state file lies under m_processPath, which is
    // known only now; until then the member holds an empty path.
    m_schedule = CCheckSchedule(checkScheduleFile(m_processPath));
    m_schedule.Load();
    return 0;
}

int CMainRun::InitListPath()
{
    char path[platform::kPathBufferSize];
    // Rebuilt on every outer pass; a path too long for the buffer ends the run as Failed.
    if (!platform::formatPath(path, "%s\\config\\syncaccount.dat", m_processPath.c_str())) {
        RUN_LOG(LOG_ERROR, kSource, "Call snprintf() failed");
        return -1;
    }
    m_listPath = path;
    RUN_LOG(LOG_DETAIL, kSource, "listpath %s", path);
    return 0;
}

void CMainRun::CompletionCheckIfDue()
{
    if (!m_schedule.Due(CCheckSchedule::kCompletionCheck))
        return;
    // last is 0 when the check never ran, so the logged diff then equals now.
    const time_t last = m_schedule.LastStart(CCheckSchedule::kCompletionCheck);
    const time_t now = platform::now();
    RUN_LOG(LOG_DETAIL, kSource, "check the completion of dat files last %d now %d diff %d", int(last), int(now),
            int(now - last));
    // The check is marked before it runs, so a restart after it hangs or crashes the process does
    // not repeat it within its period. Its own failure is only logged.
    m_schedule.MarkStarted(CCheckSchedule::kCompletionCheck);
    CompletionCheckPaths paths{m_listPath, m_loader.sqlPath(), m_modulePath};
    if (CheckDatFileCompletion(paths) != 0) {
        RUN_LOG(LOG_ERROR, kSource, "CheckDatFileCompletion %s fail", m_listPath.c_str());
        RUN_LOG(LOG_ERROR, kSource, "CheckAndCompleteDatFiles %s fail", m_listPath.c_str());
    }
}

int CMainRun::TableCheckIfDue()
{
    const time_t last = m_schedule.LastStart(CCheckSchedule::kTableCheck);
    const time_t now = platform::now();
    RUN_LOG(LOG_DETAIL, kSource, "CheckAllTables last check time %d now %d diff %d", int(last), int(now),
            int(now - last));
    if (!m_schedule.Due(CCheckSchedule::kTableCheck))
        return 0;
    RUN_LOG(LOG_INFO, kSource, "time's up, CheckAllTables");
    m_schedule.MarkStarted(CCheckSchedule::kTableCheck);
    int rc = m_loader.CheckAllTables(m_listPath.c_str());
    // Only -552 goes up, so that Cycles stops; other failures are logged and loading goes on.
    if (rc == -552)
        return -552;
    if (rc != 0) {
        RUN_LOG(LOG_ERROR, kSource, "CheckAllTables fail");
        RUN_LOG(LOG_ERROR, kSource, "check all tables of %s fail, the loader goes on", m_listPath.c_str());
    }
    return 0;
}

RunEnd CMainRun::Cycles()
{
    while (isRunning()) {
        if (InitListPath() != 0) {
            RUN_LOG(LOG_ERROR, kSource, "InitListPath fail");
            return RunEnd::Failed;
        }
        CompletionCheckIfDue();
        // The flag is tested again after each long step so a stop takes effect before the next one
        // starts.
        if (!isRunning())
            break;
        // Only code 3 ends the run. Other non-zero codes, -552 included, fall through to the flag
        // test below.
        if (m_loader.CheckAllAndLoad(m_listPath.c_str()) == 3) {
            RUN_LOG(LOG_ERROR, kSource, "CheckAllAndLoad fail");
            return RunEnd::Failed;
        }
        if (!isRunning())
            break;
        if (TableCheckIfDue() == -552)
            break;
        // Again restarts the outer pass: the list path is rebuilt and the full pass repeated.
        InnerEnd end = InnerCycle();
        if (end == InnerEnd::Failed)
            return RunEnd::Failed;
        if (end == InnerEnd::Stopped)
            break;
    }
    RUN_LOG(LOG_INFO, kSource, "stop loader");
    return RunEnd::Stopped;
}

CMainRun::InnerEnd CMainRun::InnerCycle()
{
    const LoaderSettings& settings = m_loader.settings();
    const int64_t cycleStart = platform::monotonicMs();
    // The device check clock starts at the cycle start, so the first device check comes 600 s in,
    // not at once.
    int64_t deviceCheck = cycleStart;
    RUN_LOG(LOG_DETAIL, kSource, "-----------------------CURRENT--------------------------");
    for (;;) {
        int rc = m_loader.DealLefPathLogs();
        if (rc == 3) {
            RUN_LOG(LOG_ERROR, kSource, "DealLefPathLogs fail");
            return InnerEnd::Failed;
        }
        if (rc == -552 || !isRunning())
            return InnerEnd::Stopped;
        const int64_t t = platform::monotonicMs();
        // The cycle ends only when elapsed time is strictly past RecheckInterTime. With 3600 it
        // returns once more than 3,600,000 ms have passed, tested between the two poll steps.
        if (t - cycleStart > int64_t(settings.recheckInterTime) * 1000) {
            RUN_LOG(LOG_DETAIL, kSource, "times up, break %d %d %d %d", seconds(t), seconds(cycleStart),
                    seconds(t - cycleStart), settings.recheckInterTime);
            return InnerEnd::Again;
        }
        rc = m_loader.DealOprLog();
        if (rc == 3) {
            RUN_LOG(LOG_ERROR, kSource, "DealOprLog fail");
            return InnerEnd::Failed;
        }
        if (rc == -552 || !isRunning())
            return InnerEnd::Stopped;
        // deviceCheck advances only when nothing changed; a change returns Again, and the next
        // InnerCycle starts counting afresh.
        if (t - deviceCheck >= kDeviceCheckSeconds * 1000) {
            rc = IsAccountOrDevChange(m_listPath.c_str(), m_loader.sqlPath().c_str(), m_loader.accountDevices());
            if (rc == -1) {
                RUN_LOG(LOG_ERROR, kSource, "IsAccountOrDevChange %s fail", m_listPath.c_str());
                return InnerEnd::Failed;
            }
            if (rc == 1) {
                RUN_LOG(LOG_DETAIL, kSource, "IsAccountOrDevChange is changed");
                return InnerEnd::Again;
            }
            deviceCheck = t;
        }
        RUN_LOG(LOG_DETAIL, kSource, "main run sleep %d", settings.sleepTime);
        // False means a stop came during the sleep, which then ends the run as Stopped.
        if (!pauseWhileRunning(unsigned(settings.sleepTime) * 1000))
            return InnerEnd::Stopped;
    }
}
