#pragma once
// What every fuzz target sets up once before its first input: a run log that formats each message
// but writes nowhere (a damaged input is logged at every run), and an environment in which
// ending the process only returns, so a parser that would end the program (dbinfo.conf's dbcount
// of 0) hands back its failure result instead of stopping the fuzzer.
#include "common/platform/env.h"

namespace fuzz {

// Installs both for the life of the process. Safe to call on every input; only the first call
// does anything. Returns true, so a target can write `static bool ready = fuzz::prepare();`.
bool prepare();

// Number of platform::endProcess calls since the process started.
int exitRequests();

// Reports a broken property of the code under test and aborts, which libFuzzer records as a
// finding with the input that caused it.
[[noreturn]] void propertyFailed(const char* file, int line, const char* condition);

}  // namespace fuzz

// A property that must hold for every input.
#define FUZZ_CHECK(condition)                                          \
    do {                                                               \
        if (!(condition))                                              \
            ::fuzz::propertyFailed(__FILE__, __LINE__, #condition);    \
    } while (0)
