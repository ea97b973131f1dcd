/*
 * Routes SIGTERM and SIGINT to a detached thread that waits for them with sigwait and passes each
 * signal to a callback.
 */
#include "common/platform/stop_signals.h"

#include <csignal>
#include <pthread.h>
#include <thread>

namespace platform {

void startStopSignalThread(std::function<void(int signal)> onSignal)
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // The signals are blocked before the thread starts so that it inherits the mask; sigwait takes
    // only blocked signals.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, onSignal = std::move(onSignal)] {
        for (;;) {
            int signal = 0;
            // A failed sigwait is skipped and the wait repeated.
            if (sigwait(&signals, &signal) == 0)
                onSignal(signal);
        }
    }).detach();
}

}  // namespace platform
