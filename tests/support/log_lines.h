#pragma once
// Finding one whole run-log line written by CRealTimeLog::log: " <level letter> hh:mm:ss<message>".
#include <cctype>
#include <sstream>
#include <string>

inline bool hasLogLine(const std::string& logText, int level, const std::string& message)
{
    static const char* const letters[5] = {"i", "w", "e", "d", "r"};
    const std::string head = std::string(" ") + letters[((level % 5) + 5) % 5] + " ";
    const size_t messageStart = head.size() + 8;  // after "hh:mm:ss"
    std::istringstream lines(logText);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, head.size(), head) == 0 && line.size() >= messageStart &&
            line.compare(messageStart, std::string::npos, message) == 0)
            return true;
    }
    return false;
}

// True when some trace line of the summary builder (level 4, "r hh:mm:ss, at Midtable:<line>"
// directly followed by the message) carries exactly message.
inline bool hasTraceLine(const std::string& logText, const std::string& message)
{
    std::istringstream lines(logText);
    std::string line;
    const std::string source = ", at Midtable:";
    while (std::getline(lines, line)) {
        size_t at = line.find(source);
        if (line.compare(0, 2, "r ") != 0 || at == std::string::npos)
            continue;
        size_t start = at + source.size();
        while (start < line.size() && std::isdigit(static_cast<unsigned char>(line[start])))
            ++start;
        if (line.compare(start, std::string::npos, message) == 0)
            return true;
    }
    return false;
}
