#pragma once
// Free space of the disk that holds a path, through the installed environment (env.h).
#include <string>

#include "common/platform/env.h"

namespace platform {

bool queryDiskSpace(const std::string& path, DiskSpace& space);

}  // namespace platform
