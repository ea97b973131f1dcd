#pragma once
// The run log: one text file per day in the program's log directory. Every message opens the
// day's file for appending, writes one line, flushes and closes it, so no handle is held between
// messages and a crash loses at most the line being written. At most thirty files are kept.
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

enum LogLevel { LOG_INFO = 0, LOG_WARN = 1, LOG_ERROR = 2, LOG_DETAIL = 3, LOG_DEBUG = 4 };

class CRealTimeLog {
public:
    // Files are "<baseDirectory><subdirectory>/<filePrefix>yyyymmdd.txt", for example
    // "<program dir>/" + "log/midtable" + "condenser20101015.txt".
    CRealTimeLog(std::string baseDirectory, std::string subdirectory, std::string filePrefix);
    virtual ~CRealTimeLog();

    // 1 when the line was written, 0 when the day's file could not be opened.
    int log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    int logAt(int level, const char* sourceFile, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    int logV(int level, const char* format, va_list args);

    std::string directory() const { return m_directory; }
    std::string fileNameFor(time_t when) const;

    static constexpr int kMaxMessageLength = 1023;
    static constexpr size_t kFilesKept = 30;

private:
    FILE* openDayFile(time_t now);
    void prune();
    // sourceFile null: the plain prefix; otherwise the "..., at file:line" prefix.
    int writeLine(int level, const char* sourceFile, int line, const char* format, va_list args);

    FILE* m_file = nullptr;
    std::string m_directory;  // with a trailing '/'
    std::string m_filePrefix;
    std::vector<std::string> m_names;  // scratch list for pruning
    std::mutex m_lock;
};

// The process-wide run log. Programs install theirs at start; until then (and in tests that
// install none) messages go to "<program dir>/log/test/".
CRealTimeLog& runLog();
void installRunLog(CRealTimeLog* log);

// The one family of logging macros.
//
// RUN_LOG writes a line on behalf of a source file (for example "logreaderutility" or
// "loadaction"): in the bulk loader every such line begins with " <source> <line> ", in the
// summary builder the text stands alone. Programs choose once at start.
//
// TRACE_LOG writes a trace line (level 4, "<source>:<line>" after the time) only while tracing
// is on; otherwise its arguments are not even evaluated.
void setSharedLogSourcePrefix(bool on);
int sharedLog(int level, const char* source, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
#define RUN_LOG(level, source, ...) sharedLog((level), (source), __LINE__, __VA_ARGS__)

// The debug level of the program; bit 0 turns the trace lines on. 0 at start.
void setDebugLevel(int level);
bool traceEnabled();
#define TRACE_LOG(source, ...)                                          \
    do {                                                                \
        if (traceEnabled())                                             \
            runLog().logAt(LOG_DEBUG, (source), __LINE__, __VA_ARGS__); \
    } while (0)
