#pragma once
// The process-wide running flag: 1 at start, cleared by SIGINT and SIGTERM. The main loop, the
// record loop and the conversion loop poll it; the signal handler only stores 0.
#include <csignal>

extern volatile sig_atomic_t g_running;

inline bool isRunning() { return g_running != 0; }
