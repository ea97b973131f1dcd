#pragma once
// The programs' single-instance guard lives in one directory shared by the whole machine, so a
// program run by another build's tests or a benchmark would keep a test's program from starting.
// This gives the test process, and every process it starts afterwards, a private lock directory
// at the guard's fixed path: the process moves into its own mount namespace and mounts an empty
// file system there (over the directory, or over its parent when the machine has no such
// directory). Nothing outside the namespace changes. Instances started by the same test still
// exclude each other as usual.
#include <string>

// eventName as the program passes it to platform::SingleInstanceGuard (every program's guard
// becomes private at once). False with error when the system does not allow it (no privilege
// for namespaces); the guard is then the shared one. Later calls do nothing.
bool usePrivateInstanceGuard(const std::string& eventName, std::string& error);
