// Condenser, the summary builder: one instance, running until SIGINT or SIGTERM.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "common/log_store_settings.h"
#include "common/platform/module.h"
#include "common/platform/single_instance.h"
#include "common/run_log.h"
#include "condenser/mid_table.h"
#include "condenser/running_flag.h"
#include "condenser/trace.h"

namespace {
const char* const kEventName = "Global\\HalvexEvent_Condenser";

void onStopSignal(int signal)
{
    MAIN_TRACE("Recv signal:%d ... ", signal);
    if (signal == SIGINT || signal == SIGTERM)
        g_running = 0;
}

// The first argument that begins with "debug=" sets the debug level from its leading digits.
int debugLevelFrom(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], "debug=", 6) == 0)
            return atoi(argv[i] + 6) ;
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    CRealTimeLog log(platform::moduleDirectory(), "log/midtable", "condenser");
    installRunLog(&log);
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
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    runLog().log(LOG_INFO, "make mid table service is starting");
    {
        CMidTable midTable;
        midTable.Run();
    }
    installRunLog(nullptr);
    return 0;
}
