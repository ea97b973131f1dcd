#pragma once
// The summary builder's two uses of dbinfo.conf: the MySQL connection settings and the list of
// databases to process. The file is read anew at every call, so edits take effect at once.
#include <cstdint>
#include <string>
#include <vector>

struct DbConnectionSettings {
    std::string host;
    int32_t port = -1;
    std::string user;
    std::string password;
    std::string database;  // selected at connect time
    std::string spareText;  // always empty
    int32_t spareInt = 0;   // always 0
};

// Fills settings from host, port, user, password and dbname0. False after logging.
bool ReadDbinfo(const std::string& dbinfoPath, DbConnectionSettings& settings);

// Replaces names by the names dbname0 .. dbname<dbcount-1> that the file gives, in index order; a
// dbcount beyond the names given is logged and not followed (no empty names are made up for it,
// so the list never outgrows the file). A dbcount that is not a run of digits, or is 0,
// ends the process with status 0 (endProcess); should that return, the result is false.
// False after logging when the file cannot be read.
bool ReadDbList(const std::string& dbinfoPath, std::vector<std::string>& names);
