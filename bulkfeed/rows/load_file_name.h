#pragma once
// The name of a load file: the table letter and the date number, ".tmp", in the memory disk
// directory or in "log_data\\tmp" under the data root. The formatter opens it and the load step
// moves it aside under the same name plus ".load"; both build it here.
#include "bulkfeed/rows/load_file_settings.h"

// Formats the name into buf (platform::kPathBufferSize bytes). False when it does not fit.
bool formatLoadFileName(char* buf, const LoadFileSettings& settings, char letter, int date);
