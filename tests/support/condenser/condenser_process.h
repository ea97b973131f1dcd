#pragma once
// The summary builder's tests run it as a child process of their own.
#include "support/child_process.h"

using CondenserProcess = ChildProcess;
