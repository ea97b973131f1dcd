/*
 * Forwards the disk-space query to the installed Env so that tests can steer it.
 */
#include "common/platform/disk.h"

namespace platform {

bool queryDiskSpace(const std::string& path, DiskSpace& space) { return env().queryDiskSpace(path, space); }

}  // namespace platform
