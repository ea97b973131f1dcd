/*
 * Keeps one replaceable exit hook; endProcess calls it and returns when it is set, otherwise
 * flushes standard error and exits.
 */
#include "common/platform/process_exit.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {
ProcessExitHook& exitHook()
{
    // A function-local static, built on first use.
    static ProcessExitHook hook;
    return hook;
}
}  // namespace

void setProcessExitHook(ProcessExitHook hook)
{
    exitHook() = std::move(hook);
}

void endProcess(int status)
{
    if (exitHook()) {
        exitHook()(status);
        return;
    }
    fflush(stderr);
    std::exit(status);
}
