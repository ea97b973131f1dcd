#pragma once
// Single-file primitives: opening, existence, size and time, durable writes, byte locks, copy and
// removal. Opening, committing and renaming go through the installed environment (env.h).
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace platform {

// fopen through the environment: the stream, or null with errno set.
FILE* openFile(const std::string& path, const char* mode);

bool fileExists(const std::string& path);

// Size and modification time of a named file or an open descriptor. False when stat fails.
bool fileSize(const std::string& path, uint64_t& size);
bool openFileSize(FILE* file, uint64_t& size);
bool modificationTime(const std::string& path, time_t& mtime);
// Sets the access and modification times of a named file. False when that fails (errno set).
bool setModificationTime(const std::string& path, time_t mtime);

// Flushes the stream and forces the file's written data to disk. 0, or -1 with errno set.
int commitToDisk(FILE* file);

// Exclusive lock on byte 0 of an open file; waits while another process holds it.
// 0, or -1 with errno set.
int lockFirstByte(int fd);
int unlockFirstByte(int fd);

// Copies source over target (overwriting). True on success; false with errno set.
bool copyFile(const std::string& source, const std::string& target);

// What the calling process (by its effective user and groups) may do with a path.
enum AccessMode : unsigned { kAccessEnter = 1, kAccessWrite = 2, kAccessRead = 4 };
// 0 when every access in mode (AccessMode bits) is allowed, else the errno of the refusal
// (EACCES, ENOENT, ...).
int accessError(const std::string& path, unsigned mode);

// Gives a file the owner and group of the directory that holds it and the permission bits mode,
// so that the program that owns the directory can use a file another user wrote there. The owner
// changes only when the process runs as root; otherwise the group changes where the process
// belongs to the directory's group. False with errno set when the file cannot be changed as asked.
bool adoptDirectoryOwner(const std::string& file, unsigned mode);

// 0 or -1 with errno set, as unlink and rename.
int removeFile(const std::string& path);
int renameFile(const std::string& from, const std::string& to);

// A second name for an existing file (a hard link); 0 or -1 with errno set, as link.
int linkFile(const std::string& existing, const std::string& newName);
// Forces the directory's entries (names created or renamed in it) to disk. 0 or -1.
int commitDirectory(const std::string& directory);

}  // namespace platform
