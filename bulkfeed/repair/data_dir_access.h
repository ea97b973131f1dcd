#pragma once
// The loader reads table files in the server's data directory and writes .frm files back into
// its database directories, which the server creates for its own user only (mode 0700). Started
// under an account without that access, every table check would report complete tables as
// damaged. The entry calls this check at start-up.
#include <string>

// Checks that the process may list the data directory below dataRoot ("MYSQL/MySQL Server 5.0/
// data") and enter, read and write every database directory in it. Logs one line: at level 0 that
// access is fine, or at level 2 the first directory refused, the reason and what to do. True when
// everything is allowed.
bool CheckDataDirectoryAccess(const std::string& dataRoot);
