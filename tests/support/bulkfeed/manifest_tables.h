#pragma once
// What the loader's day tables must hold, computed straight from the manifests of the stores
// the test wrote (never through the loader's code): for every record the loader keeps, the row
// key (the loader's record number, the device word) and the values the generator chose that
// reach the table unchanged.
//
// The loader numbers the records of a device, day and log type from 1 in the order they were
// written; of the action records (log type A) it keeps only those whose result is 2, 3 or 4 and
// counts only those. Tables by record type: actions fill A and their own table (M 2, C 7, O 8,
// P 9, U 10) when they have a tail; F 1, W 3, I 4, T 6 and 15, S 11, Q 14.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/logstore_writer/manifest.h"

// account -> table name (letter + date) -> rows (compared columns joined by tabs), sorted.
using ExpectedTables = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

// Where a record was written.
struct RecordPlace {
    std::string account;
    std::string device;  // the directory name, "devid_<id>"
    int day = 0;
    char logType = 0;
};
using PlaceFilter = std::function<bool(const RecordPlace& place)>;

// Only the records keep() accepts (all without a filter).
ExpectedTables expectedTables(const std::vector<lsw::ManifestRow>& rows, const PlaceFilter& keep = nullptr);

// The columns compared for a table letter, as a SELECT list in the order the rows join them.
std::string comparedColumns(char letter);

// Reads every manifest and appends its rows. False with error.
bool readManifests(const std::vector<std::string>& paths, std::vector<lsw::ManifestRow>& rows, std::string& error);
