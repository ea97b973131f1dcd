#pragma once
// Running outside commands through /bin/sh.
#include <string>

namespace platform {

// Runs the command and waits for it; returns the shell's status as system() does.
int runCommand(const std::string& command);

// Runs the command and collects its standard output. False when it cannot be started.
bool runCommandCapture(const std::string& command, std::string& output, int& status);

}  // namespace platform
