/*
 * Writes the day-by-day run log. Each message is formatted first; then, under the object's mutex,
 * the clock is read, the day's file opened for appending (making the directory and pruning old
 * files when that file is new), the line written and flushed, and the file closed. Free functions
 * around the class hold the process-wide log pointer, the debug level that gates trace lines, and
 * whether RUN_LOG lines carry their source prefix.
 */
#include "common/runtime/run_log.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "common/platform/clock.h"
#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "common/platform/module.h"

namespace {
const char* const kLevelNames[5] = {"i", "w", "e", "d", "r"};

const char* levelName(int level)
{
    // Levels outside 0 to 4 wrap: 5 gives "i", and -1 gives index 4, "r".
    int index = level % 5;
    if (index < 0)
        index += 5;
    return kLevelNames[index];
}
}  // namespace

CRealTimeLog::CRealTimeLog(std::string baseDirectory, std::string subdirectory, std::string filePrefix)
    : m_filePrefix(std::move(filePrefix))
{
    // Without a program directory there is nowhere to write: every call then returns 0.
    if (baseDirectory.empty())
        return;
    // A missing '/' is added to each part, so "/opt/p" and "log/x" give "/opt/p/log/x/".
    if (baseDirectory.back() != '/')
        baseDirectory += '/';
    m_directory = baseDirectory + subdirectory;
    if (m_directory.back() != '/')
        m_directory += '/';
}

CRealTimeLog::~CRealTimeLog()
{
    if (m_file)
        fclose(m_file);
}

std::string CRealTimeLog::fileNameFor(time_t when) const
{
    struct tm t = platform::localTime(when);
    char name[64];
    snprintf(name, sizeof name, "%4d%02d%02d.txt", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return m_filePrefix + name;
}

void CRealTimeLog::prune()
{
    std::vector<platform::DirEntry> entries;
    m_names.clear();
    // When the listing fails, nothing is pruned and m_names stays empty.
    if (platform::listDirectory(m_directory + m_filePrefix + "*.txt", entries) != 0)
        return;
    for (auto& e : entries)
        m_names.push_back(e.name);
    // The names share the prefix and a fixed-width date, so the sorted order runs oldest first.
    std::sort(m_names.begin(), m_names.end());
    // Leave room for the day's file that is about to be created.
    size_t drop = m_names.size() > kFilesKept - 1 ? m_names.size() - (kFilesKept - 1) : 0;
    for (size_t i = 0; i < drop; ++i)
        platform::removeFile(m_directory + m_names[i]);  // a failed deletion is ignored
    m_names.erase(m_names.begin(), m_names.begin() + long(drop));
}

FILE* CRealTimeLog::openDayFile(time_t now)
{
    if (m_directory.empty())
        return nullptr;
    std::string path = m_directory + fileNameFor(now);
    // Only a day with no file yet makes the directory and prunes, so pruning runs on the first
    // message of each day; makeDirectories gets the path without its trailing '/'.
    if (!platform::fileExists(path)) {
        if (!platform::isDirectory(m_directory))
            platform::makeDirectories(m_directory.substr(0, m_directory.size() - 1));
        prune();
    }
    return platform::openFile(path, "a+");
}

int CRealTimeLog::writeLine(int level, const char* sourceFile, int line, const char* format, va_list args)
{
    char message[kMaxMessageLength + 1];
    // Formatting happens before the lock is taken, so it does not hold up other threads; longer
    // text is cut and still terminated.
    vsnprintf(message, sizeof message, format, args);  // cuts at 1023 characters
    // The lock spans the clock reading, the open and the write, so lines from different threads
    // never interleave in the file.
    std::lock_guard<std::mutex> guard(m_lock);
    // One reading of the clock both stamps the line and picks the day's file.
    time_t now = platform::now();
    struct tm t = platform::localTime(now);
    char prefix[64];
    // With a source, the prefix looks like "w  9: 5: 3, at " (fields padded with spaces to two
    // characters), followed directly by file:line; without one it begins with a space.
    if (sourceFile)
        snprintf(prefix, sizeof prefix, "%s %2d:%2d:%2d, at ", levelName(level), t.tm_hour, t.tm_min, t.tm_sec);
    else
        snprintf(prefix, sizeof prefix, " %s %2d:%2d:%2d", levelName(level), t.tm_hour, t.tm_min, t.tm_sec);
    // openDayFile returns null when there is no directory or the file cannot be opened; the line
    // is then dropped and 0 returned.
    m_file = openDayFile(now);
    if (!m_file)
        return 0;
    fputs(prefix, m_file);
    if (sourceFile)
        fprintf(m_file, "%s:%d", sourceFile, line);
    fputs(message, m_file);
    fputc('\n', m_file);
    fflush(m_file);
    fclose(m_file);
    m_file = nullptr;
    return 1;
}

int CRealTimeLog::logV(int level, const char* format, va_list args)
{
    return writeLine(level, nullptr, 0, format, args);
}

int CRealTimeLog::log(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int rc = logV(level, format, args);
    va_end(args);
    return rc;
}

int CRealTimeLog::logAt(int level, const char* sourceFile, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // A null source becomes "", so logAt always uses the file:line form of the prefix.
    int rc = writeLine(level, sourceFile ? sourceFile : "", line, format, args);
    va_end(args);
    return rc;
}

namespace {
CRealTimeLog* g_installed = nullptr;
bool g_sharedPrefix = false;
std::atomic<int> g_debugLevel{0};
}  // namespace

void setDebugLevel(int level) { g_debugLevel = level; }
// Only bit 0 counts: levels 1 and 3 turn tracing on, 2 does not.
bool traceEnabled() { return (g_debugLevel.load() & 1) != 0; }

CRealTimeLog& runLog()
{
    if (g_installed)
        return *g_installed;
    // Built on the first call made while no log is installed; if the program's path cannot be read
    // its base is empty, and it writes nothing.
    static CRealTimeLog fallback(platform::moduleDirectory(), "log/test", "test");
    return fallback;
}

void installRunLog(CRealTimeLog* log) { g_installed = log; }

void setSharedLogSourcePrefix(bool on) { g_sharedPrefix = on; }

int sharedLog(int level, const char* source, int line, const char* format, ...)
{
    char text[CRealTimeLog::kMaxMessageLength + 1];
    va_list args;
    va_start(args, format);
    // The text is formatted here and then passed through "%s", so percent signs in it are not read
    // again as conversions.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The prefixed form: " <source> <line> <text>".
    if (g_sharedPrefix)
        return runLog().log(level, " %s %d %s", source, line, text);
    return runLog().log(level, "%s", text);
}
