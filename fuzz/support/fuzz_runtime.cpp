/*
 * Keeps the process-wide fuzz setup in function-local statics and in g_env. prepare sets g_env
 * last, so later calls return at once. exitRequests reads the count that the installed environment
 * keeps.
 */
#include "fuzz/support/fuzz_runtime.h"

#include <cstdio>
#include <cstdlib>

#include "common/runtime/run_log.h"

namespace fuzz {
namespace {

class FuzzEnv : public platform::Env {
public:
    // Counting instead of ending lets a target compare the count before and after a call under
    // test.
    void exitProcess(int) override { ++exits; }
    int exits = 0;
};

FuzzEnv* g_env = nullptr;

}  // namespace

bool prepare()
{
    if (g_env)
        return true;
    // Both stay installed until the process ends.
    static CRealTimeLog silentLog("", "", "");
    static FuzzEnv env;
    static platform::ScopedEnv installed(env);
    installRunLog(&silentLog);
    g_env = &env;
    return true;
}

int exitRequests() { return g_env ? g_env->exits : 0; }

void propertyFailed(const char* file, int line, const char* condition)
{
    fprintf(stderr, "%s:%d: property broken: %s\n", file, line, condition);
    abort();
}

}  // namespace fuzz
