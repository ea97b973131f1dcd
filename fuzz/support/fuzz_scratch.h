#pragma once
// Files for parsers that read a path: each input is written to a file below a scratch directory
// of this process (in /dev/shm when there is one, so no input reaches a disk), and the directory
// is removed when the process ends normally. Several fuzzing processes never share a directory.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// "<base>/logcentre-fuzz-<pid>", created on first use.
const std::string& scratchDirectory();

// Writes size bytes to scratchDirectory() + "/" + relativePath (parents created) and returns the
// full path. A failure to write aborts the process: a fuzz run without its input would be
// meaningless.
std::string writeScratchFile(const std::string& relativePath, const uint8_t* data, size_t size);

// Removes scratchDirectory() + "/" + relativePath and everything below it.
void removeScratch(const std::string& relativePath);

// The whole content of a file; aborts when it cannot be read.
std::string readWholeFile(const std::string& path);

}  // namespace fuzz
