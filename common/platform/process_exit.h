#pragma once
// Ending the process from deep inside the summary builder (a database list without a valid count,
// a broken conversion file list). The hook lets a test observe the status without ending itself;
// when a hook returns, the caller goes on with its own failure result.
#include <functional>

using ProcessExitHook = std::function<void(int status)>;

// An empty hook restores the default, std::exit.
void setProcessExitHook(ProcessExitHook hook);

void endProcess(int status);
