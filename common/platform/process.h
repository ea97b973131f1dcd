#pragma once
// Running outside commands through /bin/sh, and ending the process.
#include <string>

namespace platform {

// Ends the process with status through the installed environment (env.h): the standard error
// stream is flushed first. Returns only where a test's environment lets the caller go on.
void endProcess(int status);

// The id of the running process.
int processId();

// The user and group the process acts as (its effective ids).
unsigned effectiveUserId();
unsigned effectiveGroupId();

// Runs the command and waits for it; returns the shell's status as system() does.
int runCommand(const std::string& command);

// Runs the command and collects its standard output. False when it cannot be started.
bool runCommandCapture(const std::string& command, std::string& output, int& status);

}  // namespace platform
