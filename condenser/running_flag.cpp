/*
 * Defines the flag isRunning reads: 1 until a stop signal stores 0.
 */
#include "condenser/running_flag.h"

volatile sig_atomic_t g_running = 1;
