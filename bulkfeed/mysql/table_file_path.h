#pragma once
// The files of a MyISAM table in the server's data directory, as the repair and check steps name
// them: "<base>\\MYSQL\\MySQL Server 5.0\\data\\<database>\\<table><extension>" with the extension
// ".MYD", ".MYI" or ".frm".
#include <cstddef>

// Formats into a path buffer (platform::kPathBufferSize bytes), "/"-separated. False when it does
// not fit.
bool formatTableFilePath(char* buf, const char* base, const char* database, const char* table,
                         const char* extension);
