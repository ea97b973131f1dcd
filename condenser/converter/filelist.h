#pragma once
// The conversion file list: an SQLite file per database, written by the separate converter, whose
// table "filelist" holds the data still to be converted, in row id order. The summary builder
// only asks whether a row lies beyond the converter's saved position.
//
// SQLite failures of the list end the process with status 1 after a line on the standard error
// stream (through endProcess, so a test can observe them); when the exit hook returns, open
// gives nullptr and tell gives -1.
#include <sqlite3.h>

#include <cstdint>

struct filelist_entry {
    char path[256];      // at most 255 characters
    char tablename[64];  // at most 63 characters
    uint32_t crc;
    uint32_t time;
    uint32_t begin;
    uint32_t end;
};

enum : int { FILELIST_APPEND = 1, FILELIST_DATA = 2, FILELIST_READ = 4 };

struct filelist_t {
    int flags;     // from the mode letters: "a", "d", "r"
    int64_t pos;   // row id of the last entry consumed; tell looks after it
    sqlite3* db;
};

// Opens (creating it and its table when missing) "<directory>/data.lst2" when the mode holds
// "d", "<directory>/attach.lst2" otherwise.
filelist_t* filelist_open(const char* directory, const char* mode);

// The first entry after list->pos: 0 with entry filled and list->pos set to its row id, or -1
// when there is none (or its path is NULL).
int filelist_tell(filelist_t* list, filelist_entry* entry);

void filelist_close(filelist_t* list);
