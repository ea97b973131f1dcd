// Bulkfeed, the bulk loader: one instance, running until SIGTERM or SIGINT or until its run
// fails. Exit status 0 after a requested stop and when another instance runs already; 1 when the
// loader could not start or its run failed, so that a service manager starts it again.
#include <csignal>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "bulkfeed/hxlog/hx_log_file.h"
#include "bulkfeed/pipeline/load_action.h"
#include "bulkfeed/runloop/main_run.h"
#include "common/logstore/log_store_settings.h"
#include "common/platform/module.h"
#include "common/platform/single_instance.h"
#include "common/platform/stop_signals.h"
#include "common/runtime/run_log.h"
#include "common/runtime/running_flag.h"

namespace {

const char kSource[] = "bulkfeed";
const char* const kEventName = "Global\\HalvexEvent_Bulkfeed";
constexpr int kExitFailed = 1;

void onStopSignal(int signal)
{
    RUN_LOG(LOG_INFO, kSource, "Recv signal:%d, stop after the step in hand", signal);
    if (signal == SIGINT || signal == SIGTERM)
        requestStop();
}

}  // namespace

int main()
{
    const std::string modulePath = platform::modulePath();
    const size_t cut = modulePath.find_last_of('/');
    const std::string moduleDirectory = cut == std::string::npos ? std::string() : modulePath.substr(0, cut + 1);
    // The run log stays until the process ends: the signal thread may write to it at any time.
    installRunLog(new CRealTimeLog(moduleDirectory, "log/bulkfeed", "bulkfeed"));
    setSharedLogSourcePrefix(true);
    loadLogStoreSettings();

    platform::SingleInstanceGuard guard;
    switch (guard.acquire(kEventName)) {
    case platform::InstanceGuardResult::Failed:
        // The reason also goes to the standard error stream: the service manager keeps it even
        // when the run log's directory cannot be written.
        RUN_LOG(LOG_ERROR, kSource, "CreateEvent %s failed!", kEventName);
        RUN_LOG(LOG_ERROR, kSource, "single instance guard: %s", guard.failure().c_str());
        fprintf(stderr, "bulkfeed: single instance guard: %s\n", guard.failure().c_str());
        return kExitFailed;
    case platform::InstanceGuardResult::AlreadyExists:
        // The running instance is left alone: nothing is written to its files.
        fprintf(stderr, "bulkfeed: another instance is running\n");
        return 0;
    case platform::InstanceGuardResult::Created:
        break;
    }

    if (modulePath.empty()) {
        fprintf(stderr, "bulkfeed: the program's own path cannot be read\n");
        return kExitFailed;
    }
    if (cut == std::string::npos || cut == 0)
        return 0;

    platform::startStopSignalThread(onStopSignal);

    static CHxLogFile fixedLineLog(modulePath.substr(0, cut));
    installHxLogFile(&fixedLineLog);
    if (fixedLineLog.Open() != 0) {
        RUN_LOG(LOG_ERROR, kSource, "open the daily fixed-line log in %slog fail", moduleDirectory.c_str());
        fprintf(stderr, "bulkfeed: the daily fixed-line log in %slog cannot be opened\n", moduleDirectory.c_str());
        return kExitFailed;
    }

    RUN_LOG(LOG_INFO, kSource, "bulk loader is starting");
    std::unique_ptr<CLoadAction> loader(new (std::nothrow) CLoadAction);
    if (!loader) {
        RUN_LOG(LOG_ERROR, kSource, "new fail");
        return kExitFailed;
    }
    RunEnd end = RunEnd::Failed;
    if (loader->AnaylzInit() == 0)
        end = CMainRun(*loader, modulePath).Run();
    requestStop();
    if (loader->Clear() != 0) {
        RUN_LOG(LOG_ERROR, kSource, "clear fail");
        RUN_LOG(LOG_ERROR, kSource, "destroy fail");
    }
    loader.reset();
    RUN_LOG(LOG_INFO, kSource, end == RunEnd::Stopped ? "bulk loader stopped" : "bulk loader ends after a failure");
    return end == RunEnd::Stopped ? 0 : kExitFailed;
}
