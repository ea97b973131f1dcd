#include "common/runtime/running_flag.h"

std::atomic<int> g_running{1};
