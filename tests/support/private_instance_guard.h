#pragma once
// The programs' single-instance guard is a lock file shared by the whole machine, so a program
// run by another build's tests or a benchmark would keep a test's program from starting. This
// gives the test process, and every process it starts afterwards, a private copy of one program's
// guard file: the process moves into its own mount namespace and a fresh file is bound over the
// guard's path there. Instances started by the same test still exclude each other as usual.
#include <string>

// eventName as the program passes it to platform::SingleInstanceGuard. False with error when the
// system does not allow it (no privilege for namespaces); the guard is then the shared one.
// Later calls for the same name do nothing.
bool usePrivateInstanceGuard(const std::string& eventName, std::string& error);
