#pragma once
// Which table a load file fills, and how its rows go in.
#include <string>

// The table of a load file: the nine characters after the last separator ("/" or "\\") of its
// path (the letter and the date number: A20101015 from ".../A20101015.tmp.load"), or "oprlog"
// when the file name (the last component) holds "oprlog.dat". Empty for a path without a
// separator.
std::string LoadTableName(const std::string& path);

// The keyword between the file name and INTO: "replace" for the tables "AcConfig", "UserName"
// and "TimeInfo" (their rows replace older ones), "ignore" for every other table (a row whose
// unique key is already there stays as it is, so a file loaded twice adds nothing).
const char* InsertWayFor(const std::string& table);
