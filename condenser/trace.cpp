/*
 * Zero until the "debug=" argument sets it, so tracing starts off.
 */
#include "condenser/trace.h"

int g_debugLevel = 0;
