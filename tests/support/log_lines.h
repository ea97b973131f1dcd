#pragma once
// Finding one whole run-log line written by CRealTimeLog::log: " <level letter> hh:mm:ss<message>".
#include <sstream>
#include <string>

inline bool hasLogLine(const std::string& logText, int level, const std::string& message)
{
    static const char* const letters[5] = {"i", "w", "e", "d", "r"};
    const std::string head = std::string(" ") + letters[level % 5] + " ";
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
