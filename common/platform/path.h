#pragma once
// Paths are formatted into fixed 256-byte buffers. A path that does not fit is an error and is
// never cut. The system's path formats mix "\\" and "/"; every formatted path is turned into
// "/"-separated form here, the one place where that happens, before it reaches the file system.
#include <cstddef>

namespace platform {

constexpr size_t kPathBufferSize = 256;

// Formats into buf (kPathBufferSize bytes). True when the whole path fit (length <= 255);
// false otherwise, with buf left empty.
bool formatPath(char* buf, const char* format, ...) __attribute__((format(printf, 2, 3)));

// As formatPath, with any buffer size.
bool formatPathN(char* buf, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Turns every "\\" of a path into "/", in place.
void toSlashes(char* path);

}  // namespace platform
