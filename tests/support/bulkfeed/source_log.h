#pragma once
// The bulk loader's run-log lines begin with " <source> <line> ". A test that checks such lines
// turns the prefix on for its lifetime (ScopedSourcePrefix) and matches them without the line
// number, which changes with every edit of the source.
#include <cctype>
#include <sstream>
#include <string>

#include "common/runtime/run_log.h"
#include "support/log_lines.h"

class ScopedSourcePrefix {
public:
    ScopedSourcePrefix() { setSharedLogSourcePrefix(true); }
    ~ScopedSourcePrefix() { setSharedLogSourcePrefix(false); }
    ScopedSourcePrefix(const ScopedSourcePrefix&) = delete;
    ScopedSourcePrefix& operator=(const ScopedSourcePrefix&) = delete;
};

// True when some line written at level is " <source> <any line number> <message>" (with
// wholeLine false: begins so).
inline bool hasSourceLine(const std::string& logText, int level, const std::string& source,
                          const std::string& message, bool wholeLine = true)
{
    static const char* const letters[5] = {"i", "w", "e", "d", "r"};
    const std::string head = std::string(" ") + letters[((level % 5) + 5) % 5] + " ";
    const size_t messageStart = head.size() + 8;  // after "hh:mm:ss"
    const std::string lead = " " + source + " ";
    std::istringstream lines(logText);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, head.size(), head) != 0 || line.size() < messageStart)
            continue;
        if (line.compare(messageStart, lead.size(), lead) != 0)
            continue;
        size_t p = messageStart + lead.size();
        size_t digits = p;
        while (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p])))
            ++p;
        if (p == digits || p >= line.size() || line[p] != ' ')
            continue;
        if (wholeLine ? line.compare(p + 1, std::string::npos, message) == 0
                      : line.compare(p + 1, message.size(), message) == 0)
            return true;
    }
    return false;
}

// Number of lines that hold part.
inline int countLinesWith(const std::string& logText, const std::string& part)
{
    std::istringstream lines(logText);
    std::string line;
    int n = 0;
    while (std::getline(lines, line))
        n += line.find(part) != std::string::npos;
    return n;
}
