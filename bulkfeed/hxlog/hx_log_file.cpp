/*
 * Keeps a per-day file of fixed 256-byte lines in the log folder of the program directory. Write
 * opens the day's file on demand, closes it when the local date changes, builds each line in a
 * zeroed buffer and advances m_position. At kRingSize it seeks back to the start, so the file is
 * reused as a ring. hxLogFile hands out the installed log, or a static one beside the program.
 */
#include "bulkfeed/hxlog/hx_log_file.h"

#include <cstdarg>
#include <cstring>
#include <ctime>

#include "common/platform/clock.h"
#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "common/platform/module.h"
#include "common/platform/path.h"

namespace {

// For example, 2010-10-15 gives 20101015; Write compares this with m_date to notice a new day.
int dateOf(const struct tm& t) { return (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday; }

}  // namespace

CHxLogFile::CHxLogFile(std::string programDirectory) : m_directory(std::move(programDirectory))
{
    // Trailing separators are dropped, keeping at least one character.
    while (m_directory.size() > 1 && (m_directory.back() == '/' || m_directory.back() == '\\'))
        m_directory.pop_back();
}

CHxLogFile::~CHxLogFile() { Close(); }

void CHxLogFile::Close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

int CHxLogFile::Open()
{
    Close();
    const struct tm today = platform::localTime(platform::now());
    m_date = dateOf(today);
    platform::makeDirectories(m_directory + "/log");
    char name[platform::kPathBufferSize];
    if (!platform::formatPath(name, "%s\\log\\%04d%02d%02d.log", m_directory.c_str(), today.tm_year + 1900,
                              today.tm_mon + 1, today.tm_mday))
        return 10;
    // Opening with rb+ keeps an existing day's lines and allows writing over them; only when that
    // fails is the file created with wb.
    m_file = platform::openFile(name, "rb+");
    if (m_file) {
        uint64_t size = 0;
        if (std::fseek(m_file, 0, SEEK_END) != 0 || !platform::openFileSize(m_file, size))
            size = 0;
        // A line torn by a crash is written over, so that every line keeps its 256-byte place.
        m_position = size - size % kLineSize;
        // A 1000-byte file resumes at 768. A size of 4194304 or more wraps the position to 0, the
        // ring's oldest line.
        if (m_position >= kRingSize)
            m_position = 0;
        std::fseek(m_file, long(m_position), SEEK_SET);
        return 0;
    }
    m_file = platform::openFile(name, "wb");
    if (!m_file)
        return 10;
    m_position = 0;
    return 0;
}

int CHxLogFile::Write(const char* source, char code, const char* format, ...)
{
    // One reading of the clock picks the day's file and stamps the line.
    const struct tm now = platform::localTime(platform::now());
    if (m_file && dateOf(now) != m_date)
        Close();
    if (!m_file && (Open() != 0 || !m_file))
        return -1;

    char line[kLineSize] = {};
    // strncpy pads the rest of the 20 bytes with NULs, and the zeroed line supplies the other
    // gaps.
    if (source)
        std::strncpy(line, source, kSourceWidth);  // not NUL-terminated at 20 characters
    line[kCodeAt] = code;
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", now.tm_hour, now.tm_min, now.tm_sec);
    std::memcpy(line + kTimeAt, time, 8);
    char message[kMessageWidth + 1] = {};
    va_list args;
    va_start(args, format);
    // vsnprintf cuts the message at 217 characters, so it ends by byte 252 and never reaches the
    // CR LF.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::memcpy(line + kMessageAt, message, std::strlen(message));
    line[kLineSize - 2] = '\r';
    line[kLineSize - 1] = '\n';

    // The stream buffers the line: a failed flush is a failed write too.
    if (std::fwrite(line, kLineSize, 1, m_file) != 1 || std::fflush(m_file) != 0) {
        // Closing makes the next Write call Open, which finds the position again from the file
        // size.
        Close();
        return 12;
    }
    m_position += kLineSize;
    if (m_position >= kRingSize) {
        std::fseek(m_file, 0, SEEK_SET);
        m_position = 0;
    }
    return 0;
}

namespace {
CHxLogFile* g_installed = nullptr;
}

CHxLogFile& hxLogFile()
{
    if (g_installed)
        return *g_installed;
    // Built on the first call that finds nothing installed. An installed log is only referred to
    // and never deleted here, so it must outlive its use.
    static CHxLogFile beside(platform::moduleDirectory());
    return beside;
}

void installHxLogFile(CHxLogFile* log) { g_installed = log; }
