#pragma once
// Running an outside program whose arguments carry names read from disk: started directly with an
// argument list (no shell ever sees the names), its standard output read to the end through a
// pipe, and killed, with every process it started, when it runs past its time limit or the
// caller stops waiting. Its standard input is /dev/null; its standard error is passed through.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct ProgramLimits {
    unsigned timeoutMs = 60000;
    size_t maxOutput = 64 * 1024;        // output beyond this is read and dropped
    std::function<bool()> keepWaiting;  // asked between reads; false kills the program
};

struct ProgramRun {
    bool started = false;
    int exitStatus = -1;     // the program's exit code, or 128 + the signal that ended it
    bool timedOut = false;   // killed at the time limit
    bool abandoned = false;  // killed because the caller stopped waiting
    bool outputCut = false;  // more output came than maxOutput
    std::string output;
};

// argv[0] is the program's path (not searched for in PATH). started is false when it could not
// be run (no such file, not executable, no pipe): exitStatus then holds 127.
ProgramRun runProgram(const std::vector<std::string>& argv, const ProgramLimits& limits);

}  // namespace platform
