#pragma once
// Shared operations on the log store: data file and block headers, read-status files and the
// walks over a day. The store is appended to by another process while we read it, so nothing
// here waits for data: a short read is reported, never retried. Data files are opened for
// reading only: a reader needs no write permission on the writer's files.
//
// Results are 0 or one of the codes of result_codes.h (unless an operation says otherwise).
// Every failure is logged where it happens, with source name "logreaderutility". Operations that
// depend on which program reads take the reader name ("loader" or "midtable") as their first
// argument.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/logstore/file_status.h"
#include "common/logstore/log_store_format.h"
#include "common/logstore/result_codes.h"

// --- Data files and blocks -------------------------------------------------------------------

// After an fread that came back short: kReadFailed (logged) when the stream's error indicator is
// set, kEndOfData (silent) when the writer simply has not written the rest yet.
int readNoWait(FILE* file);

// Reads and checks the 28-byte file header. tag (may be null) receives the 8-byte tag with its
// eighth byte forced to NUL. kEndOfData for a short file or a wrong flag.
int getFileHeader(FILE* file, char* tag);

// Type 0..6, both sizes at most kMaxBlockSize (inclusive), compress flag 0 or 1; else kBadBlockHeader.
int validateBlockHeader(const BlockHeader& header);

// Reads and validates the next 32-byte block header. kEndOfData (silent) when fewer than 32 bytes
// are there, kReadFailed on a stream error, kBadBlockHeader when invalid.
int readBlockHeaderNoWait(BlockHeader& header, FILE* file);

// 1 when the file is larger than status.offset, 0 when not (a smaller file is logged), -1 on failure.
int hasNewData(const char* path, const FileStatus& status);

// Size of a named file, measured on the open file. kOpenFailed, or -1.
int getFileSize(const char* path, uint64_t& size);

// --- Read-status files -----------------------------------------------------------------------

// "<day>/read_status/<reader>_<type>" into buf (kPathBufferSize bytes); kPathTooLong on overflow.
int getStatusFileName(const char* readerName, char type, const char* dayDirectory, char* buf);

// Creates "<day>/read_status/" when missing.
int createReadStatusIfNotExist(const char* dayDirectory);

// Creates every prefix of path that ends at a "/"; a last component without a trailing "/" is
// not created. 0 when the path exists already. -1 when a creation fails.
int createDirs(const char* path);

// kStatusMissing when there is no file (the caller then uses the default position); kOpenFailed,
// -1 (short file), kCloseFailed, kCrcOrWriteFailed (CRC mismatch).
int readFileStatus(const char* path, FileStatus& status);

// Replaces the status file crash-safely: path_tmp is written and committed to disk, the old file
// becomes path_bak, path_tmp becomes path, path_bak is removed.
int saveStatus(const char* path, const FileStatus& status);

// saveStatus on directory + "/" + name.
int saveStatusFile(const char* directory, const char* name, const FileStatus& status);

// --- Days --------------------------------------------------------------------------------------

// Bytes of one type of a day that the reader has not read yet: the rest of the file of its
// position and every later file, counted up to the first missing file number.
int getLeftSizeOfType(const char* readerName, const char* dayDirectory, char type, uint64_t& size);

// 1 with the day's date number when any type of the day holds data the reader has not read,
// 0 when none does, -1 or kCreateDirFailed on failure.
int getOldestDay(const char* readerName, const char* dayDirectory, int& date);

// The day directories in directory, as date numbers, ascending. A directory that cannot be
// opened gives an empty list and 0. A listing that stops on a read error or fails to close is
// logged and gives -1 with the days read so far.
int getAllDates(const char* directory, std::vector<int>& dates);

// True for names of exactly 8 characters whose decimal value is above 20000101.
bool isDayName(const char* name);

// Copies a caller's path into buf (256 bytes) in "/"-separated form. False after logging
// "snprintf fail" when it does not fit; each operation then returns its own code.
bool copyStorePath(const char* path, char* buf);
