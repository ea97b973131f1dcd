#pragma once
// The process-wide running flag: 1 at start, cleared when a stop is requested (SIGINT or SIGTERM).
// Main loops, record loops and every wait poll it; the thread that takes the stop signals only
// stores 0.
#include <atomic>

extern std::atomic<int> g_running;

inline bool isRunning() { return g_running.load() != 0; }
inline void requestStop() { g_running = 0; }

// Sleeps for milliseconds in short steps, returning early when a stop is requested. The result
// is isRunning() at the end.
bool pauseWhileRunning(unsigned milliseconds);
