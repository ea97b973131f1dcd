/*
 * Process utilities: ending through the environment, reading the process id and effective ids, and
 * running shell commands either for their status alone or with their standard output gathered
 * through popen.
 */
#include "common/platform/process.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "common/platform/env.h"

namespace platform {

void endProcess(int status) { env().exitProcess(status); }

int processId() { return int(getpid()); }
unsigned effectiveUserId() { return unsigned(geteuid()); }
unsigned effectiveGroupId() { return unsigned(getegid()); }

int runCommand(const std::string& command)
{
    return std::system(command.c_str());
}

bool runCommandCapture(const std::string& command, std::string& output, int& status)
{
    output.clear();
    // output was cleared first, so a command that cannot start leaves it empty.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        output.append(buf, n);
    // status is pclose's wait status, not a plain exit code; true is returned whatever the
    // command's outcome.
    status = pclose(pipe);
    return true;
}

}  // namespace platform
