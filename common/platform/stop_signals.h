#pragma once
// SIGINT and SIGTERM, the stop requests of a service manager or an operator, taken by a thread
// of their own: the handler then runs outside signal context, so the thread that holds the run
// log's lock (or stdio's, or malloc's) is never the one that waits for it.
#include <functional>

namespace platform {

// Blocks both signals in the calling thread and every thread it starts later, and starts the
// thread that waits for them and calls onSignal with each signal's number. Call it once, before
// any other thread exists.
void startStopSignalThread(std::function<void(int signal)> onSignal);

}  // namespace platform
