#pragma once
// The bulk loader's tuning values from "config/loadvars.inf" beside the program, section
// varias. Read once at start; values outside their range are replaced by fixed defaults
// (AdjusConfiguration). A missing or unreadable file is not an error: the defaults are used and
// written to a new file (CRLF lines) for the operator to edit; an existing file is never
// rewritten. Messages carry the source name "loadaction".
#include <cstddef>
#include <cstdint>

struct LoaderSettings {
    static constexpr int32_t kMiB = 1048576;
    static constexpr size_t kPathSize = 256;

    int32_t sleepTime = 60;                   // seconds between polls of the main run loop
    int32_t maxLoadFileSize = 20 * kMiB;      // bytes a load file may grow to
    int32_t maxLoadFileInterTime = 60;        // seconds a load file may age
    int32_t minLeftSize = 10 * kMiB;          // unread bytes that make a left path worth reading
    int32_t maxReadFileInterTime = 300;       // seconds after which a left path is read anyway
    int32_t recheckInterTime = 600;           // seconds between full passes
    int32_t pathApply = 0;                    // 1: load files go to the memory disk
    int32_t memDiskSize = 20 * kMiB;          // bytes of the memory disk
    int32_t checkInDates = 3;                 // days the table check covers
    char memDiskPath[kPathSize] = {};         // the memory disk's directory (may stay empty)
};

// Loads the settings of the program at modulePath (the executable's full path). 0 when the file
// was read and adjusted or the defaults were written; -1 when the program's directory cannot be
// found or the new file cannot be written (the loader then does not start).
int LoadLoaderSettings(const char* modulePath, LoaderSettings& settings);
// The same for the running program.
int LoadLoaderSettings(LoaderSettings& settings);

// Replaces each value outside its range (bounds included in the range) by its default. The
// memory disk path is left as read.
void AdjusConfiguration(LoaderSettings& settings);

// Writes the defaults file: a "// write by <date>" line, [varias] and the nine values, the
// sizes in MiB. 0 or -1.
int WriteLoaderSettings(const char* path, const LoaderSettings& settings);
