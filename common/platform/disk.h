#pragma once
// Free space of the disk that holds a path.
#include <cstdint>
#include <string>

namespace platform {

struct DiskSpace {
    uint64_t availableToCaller = 0;  // bytes an unprivileged writer may still use
    uint64_t total = 0;
    uint64_t totalFree = 0;
};

bool queryDiskSpace(const std::string& path, DiskSpace& space);

}  // namespace platform
