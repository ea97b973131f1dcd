#pragma once
// Where the running program lives.
#include <string>

namespace platform {

// Full path of the running executable; empty when it cannot be read.
std::string modulePath();

// The executable's directory with a trailing '/'.
std::string moduleDirectory();

}  // namespace platform
