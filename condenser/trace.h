#pragma once
// The summary builder's debug level, set once from the "debug=" argument. Bit 0 turns on the
// trace lines: level 4, written through logAt with the source name and line. Without it no
// level-4 line is written and the arguments are not even evaluated.
#include "common/runtime/run_log.h"

extern int g_debugLevel;

inline bool traceEnabled() { return (g_debugLevel & 1) != 0; }

#define CONDENSER_TRACE(source, ...)                                        \
    do {                                                                    \
        if (traceEnabled())                                                 \
            runLog().logAt(LOG_DEBUG, (source), __LINE__, __VA_ARGS__);     \
    } while (0)

#define MIDTABLE_TRACE(...) CONDENSER_TRACE("Midtable", __VA_ARGS__)
#define MAIN_TRACE(...) CONDENSER_TRACE("main", __VA_ARGS__)
