#pragma once
// The process-wide running flag: 1 at start, cleared by SIGINT and SIGTERM. The main loop, the
// record loop and the conversion loop poll it; the thread that takes the stop signals only
// stores 0.
#include <atomic>

extern std::atomic<int> g_running;

inline bool isRunning() { return g_running.load() != 0; }
