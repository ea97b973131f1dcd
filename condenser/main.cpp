// Condenser, the summary builder: one instance, running until SIGINT or SIGTERM.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <thread>

#include "common/logstore/log_store_settings.h"
#include "common/platform/module.h"
#include "common/platform/single_instance.h"
#include "common/runtime/run_log.h"
#include "condenser/mid_table.h"
#include "common/runtime/running_flag.h"
#include "condenser/trace.h"

namespace {
const char* const kEventName = "Global\\HalvexEvent_Condenser";

void onStopSignal(int signal)
{
    MAIN_TRACE("Recv signal:%d ... ", signal);
    if (signal == SIGINT || signal == SIGTERM)
        g_running = 0;
}

// SIGINT and SIGTERM are taken by a thread of their own: the trace line is then written outside
// signal context, so the thread that holds the run log's lock (or stdio's, or malloc's) is never
// the one that waits for it.
void waitForStopSignals(sigset_t signals)
{
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) == 0)
            onStopSignal(signal);
    }
}

// The first argument that begins with "debug=" sets the debug level from its leading digits.
int debugLevelFrom(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], "debug=", 6) == 0)
            return atoi(argv[i] + 6);
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    // The run log stays until the process ends: the signal thread may write to it at any time.
    installRunLog(new CRealTimeLog(platform::moduleDirectory(), "log/midtable", "condenser"));
    loadLogStoreSettings();

    platform::SingleInstanceGuard guard;
    switch (guard.acquire(kEventName)) {
    case platform::InstanceGuardResult::Failed:
        runLog().log(LOG_ERROR, "CreateEvent %s failed!", kEventName);
        return 1;
    case platform::InstanceGuardResult::AlreadyExists:
        runLog().log(LOG_ERROR, "Another instence is running now!");
        return 1;
    case platform::InstanceGuardResult::Created:
        break;
    }

    g_debugLevel = debugLevelFrom(argc, argv);
    // Blocked before any other thread exists, so only the signal thread ever receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread(waitForStopSignals, stopSignals).detach();

    runLog().log(LOG_INFO, "make mid table service is starting");
    {
        CMidTable midTable;
        midTable.Run();
    }
    return 0;
}
