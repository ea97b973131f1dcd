/*
 * Manages one scratch directory per process, built lazily by scratchDirectory and removed at
 * normal exit through atexit. writeScratchFile, removeScratch and readWholeFile all work on paths
 * below it, and each aborts through fail on a file error.
 */
#include "fuzz/support/fuzz_scratch.h"

#include <cstdio>
#include <cstdlib>

#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "common/platform/process.h"

namespace fuzz {
namespace {

[[noreturn]] void fail(const char* what, const std::string& path)
{
    fprintf(stderr, "fuzz scratch: %s %s\n", what, path.c_str());
    abort();
}

void removeScratchDirectory() { platform::removeTree(scratchDirectory()); }

}  // namespace

const std::string& scratchDirectory()
{
    static const std::string directory = [] {
        std::string base = platform::isDirectory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string path = base + "/logcentre-fuzz-" + std::to_string(platform::processId());
        platform::removeTree(path);  // left by an earlier process of the same id
        if (!platform::makeDirectories(path))
            fail("cannot create", path);
        // abort in fail skips atexit handlers, so a failing run leaves its directory behind, and
        // the next process with the same id clears it first.
        atexit(removeScratchDirectory);
        return path;
    }();
    return directory;
}

std::string writeScratchFile(const std::string& relativePath, const uint8_t* data, size_t size)
{
    std::string path = scratchDirectory() + "/" + relativePath;
    // The path always contains the slash added above, so for "config/x.dat" the parent is
    // "<scratch>/config".
    size_t slash = path.rfind('/');
    if (!platform::isDirectory(path.substr(0, slash)) && !platform::makeDirectories(path.substr(0, slash)))
        fail("cannot create the directory of", path);
    FILE* file = platform::openFile(path, "wb");
    if (!file)
        fail("cannot open", path);
    // An empty input creates an empty file without calling fwrite, so data is not touched when
    // size is zero.
    bool written = size == 0 || fwrite(data, 1, size, file) == size;
    if (fclose(file) != 0 || !written)
        fail("cannot write", path);
    return path;
}

void removeScratch(const std::string& relativePath) { platform::removeTree(scratchDirectory() + "/" + relativePath); }

std::string readWholeFile(const std::string& path)
{
    FILE* file = platform::openFile(path, "rb");
    if (!file)
        fail("cannot open", path);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file)) > 0)
        text.append(buf, n);
    // fread returns 0 both at end of file and on error, so ferror tells the two apart after the
    // loop.
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed)
        fail("cannot read", path);
    return text;
}

}  // namespace fuzz
