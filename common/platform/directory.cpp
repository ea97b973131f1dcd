/*
 * Lists, creates and removes directories. listDirectory splits a pattern into a directory and a
 * mask, reads every entry through the installed Env, and keeps the names fnmatch accepts.
 * makeDirectories and removeTree work on the file system directly.
 */
#include "common/platform/directory.h"

#include <cerrno>
#include <fnmatch.h>
#include <ftw.h>
#include <cstdio>
#include <sys/stat.h>

#include "common/platform/env.h"

namespace platform {

int listDirectory(const std::string& pattern, std::vector<DirEntry>& entries, DirectoryErrors* errors)
{
    entries.clear();
    size_t cut = pattern.find_last_of("/\\");
    // With no separator the listing reads "."; with a separator at position 0 it reads "/": "/x*"
    // reads "/" with mask "x*".
    std::string dir = cut == std::string::npos ? std::string(".")
                      : cut == 0                ? std::string("/")
                                                : pattern.substr(0, cut);
    std::string mask = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    // The system's formats may separate with "\\" anywhere in the directory part.
    for (char& c : dir)
        if (c == '\\')
            c = '/';
    std::vector<DirEntry> all;
    DirectoryErrors ended;
    if (env().readDirectory(dir, all, ended) != 0)
        return -1;
    // errors is filled only when the directory opened; on -1 it keeps whatever the caller set.
    if (errors)
        *errors = ended;
    // With fnmatch flags 0, a wildcard also matches a leading dot, so "*" keeps "." and "..".
    for (DirEntry& entry : all)
        if (fnmatch(mask.c_str(), entry.name.c_str(), 0) == 0)
            entries.push_back(std::move(entry));
    return 0;
}

bool isDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeDirectories(const std::string& path)
{
    if (path.empty())
        return false;
    // Each prefix that ends before a '/' is created in turn, then the whole path: "a/b/c" makes
    // "a", "a/b" and "a/b/c". Starting at 1 skips a leading '/'.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos < path.size() && path[pos] != '/')
            continue;
        std::string prefix = path.substr(0, pos);
        // An existing entry counts as success here, so a file in the way is caught only by the
        // final isDirectory.
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return isDirectory(path);
}

namespace {
int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path) == 0 ? 0 : -1;
}
}  // namespace

bool removeTree(const std::string& path)
{
    struct stat st;
    // A path that is already gone counts as removed; any other lstat failure returns false.
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    // Deepest entries first, so every directory is empty when its turn comes.
    nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace platform
