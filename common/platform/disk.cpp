#include "common/platform/disk.h"

#include <sys/statvfs.h>

namespace platform {

bool queryDiskSpace(const std::string& path, DiskSpace& space)
{
    struct statvfs vfs;
    if (statvfs(path.c_str(), &vfs) != 0)
        return false;
    space.availableToCaller = uint64_t(vfs.f_bavail) * vfs.f_frsize;
    space.total = uint64_t(vfs.f_blocks) * vfs.f_frsize;
    space.totalFree = uint64_t(vfs.f_bfree) * vfs.f_frsize;
    return true;
}

}  // namespace platform
