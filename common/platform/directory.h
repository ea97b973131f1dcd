#pragma once
// Directory enumeration and creation.
#include <string>
#include <vector>

namespace platform {

struct DirEntry {
    std::string name;
    bool isDirectory = false;
};

// How a listing of an opened directory ended: errno values, 0 when all went well.
struct DirectoryErrors {
    int readError = 0;   // reading stopped before the end: the entries are only the first ones
    int closeError = 0;  // closing the listing failed
};

// Lists the entries of the directory named by pattern up to its last '/' (or '\\'; every '\\'
// of the directory part counts as '/') whose names match the last component ("*", "*.dat*",
// "bulkfeed*.txt", ...), in the order the system lists them. "." and ".." are included when
// the pattern matches them; callers skip them.
// Returns 0, or -1 when the directory cannot be opened (errno tells why). A listing cut short
// by a read error still returns 0 with the entries read so far: callers that must not take a
// partial list for the whole pass errors and look at it.
int listDirectory(const std::string& pattern, std::vector<DirEntry>& entries, DirectoryErrors* errors = nullptr);

// Creates the directory and every missing parent. True when it exists afterwards.
bool makeDirectories(const std::string& path);

bool isDirectory(const std::string& path);

// Removes the directory and everything below it; symbolic links are removed, never followed.
// True when nothing of it is left (also when it did not exist).
bool removeTree(const std::string& path);

}  // namespace platform
