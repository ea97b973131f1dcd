/*
 * Finds the running executable's path by reading the /proc/self/exe link and derives its directory
 * from it.
 */
#include "common/platform/module.h"

#include <climits>
#include <unistd.h>

namespace platform {

std::string modulePath()
{
    char buf[PATH_MAX];
    // readlink adds no terminator; n is the length, and one byte of the buffer stays spare.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, size_t(n));
}

std::string moduleDirectory()
{
    std::string path = modulePath();
    // "/usr/bin/tool" gives "/usr/bin/"; an empty path or one without '/' gives an empty string.
    size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace platform
