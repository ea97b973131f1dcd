// Condenser, the summary builder: one instance, running until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/logstore/log_store_settings.h"
#include "common/platform/module.h"
#include "common/platform/single_instance.h"
#include "common/platform/stop_signals.h"
#include "common/runtime/run_log.h"
#include "common/runtime/running_flag.h"
#include "condenser/mid_table.h"

namespace {
const char* const kEventName = "Global\\HalvexEvent_Condenser";

void onStopSignal(int signal)
{
    TRACE_LOG("main", "Recv signal:%d ... ", signal);
    if (signal == SIGINT || signal == SIGTERM)
        requestStop();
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
        // The reason also goes to the standard error stream: the service manager keeps it even
        // when the run log's directory cannot be written.
        runLog().log(LOG_ERROR, "CreateEvent %s failed!", kEventName);
        runLog().log(LOG_ERROR, "single instance guard: %s", guard.failure().c_str());
        fprintf(stderr, "condenser: single instance guard: %s\n", guard.failure().c_str());
        return 1;
    case platform::InstanceGuardResult::AlreadyExists:
        runLog().log(LOG_ERROR, "Another instence is running now!");
        return 1;
    case platform::InstanceGuardResult::Created:
        break;
    }

    setDebugLevel(debugLevelFrom(argc, argv));
    platform::startStopSignalThread(onStopSignal);

    runLog().log(LOG_INFO, "make mid table service is starting");
    {
        CMidTable midTable;
        midTable.Run();
    }
    return 0;
}
