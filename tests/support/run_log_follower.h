#pragma once
// Follows a program's run log while the program writes it: the day files of one log directory
// are read from where the last look stopped, and only whole lines are handed on.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

class RunLogFollower {
public:
    // directory: for example "<program dir>/log/midtable"; files: "<prefix>yyyymmdd.txt".
    RunLogFollower(std::string directory, std::string prefix);

    // Reads what was appended since the last look; the number of whole lines seen so far.
    size_t refresh();
    const std::vector<std::string>& lines() const { return m_lines; }

    // Waits until a line at index `from` or later satisfies match; its index, or -1 at the
    // deadline. Polls every millisecond, so that a reaction to a line comes as soon as possible.
    long waitForLine(const std::function<bool(const std::string&)>& match, size_t from,
                     std::chrono::milliseconds deadline);
    // The number of lines from index `from` on that contain text.
    size_t count(const std::string& text, size_t from = 0) const;
    bool contains(const std::string& text, size_t from = 0) const { return count(text, from) > 0; }
    // Every line, one per "\n", for failure messages.
    std::string text(size_t from = 0) const;

private:
    std::string m_directory;
    std::string m_prefix;
    std::map<std::string, size_t> m_offsets;   // file name -> bytes taken
    std::map<std::string, std::string> m_partial;  // file name -> an unfinished last line
    std::vector<std::string> m_lines;
};

bool endsWith(const std::string& text, const std::string& tail);
