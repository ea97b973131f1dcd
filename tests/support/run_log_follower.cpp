/*
 * Tails a set of day files by keeping, per file name, the byte offset read so far and any
 * unterminated last line. Each refresh therefore appends only newly completed lines to one growing
 * list. waitForLine, count and text index into that list, so callers can pass an earlier size to
 * look only at newer lines.
 */
#include "support/run_log_follower.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

RunLogFollower::RunLogFollower(std::string directory, std::string prefix)
    : m_directory(std::move(directory)), m_prefix(std::move(prefix))
{
}

size_t RunLogFollower::refresh()
{
    std::error_code ec;
    std::vector<std::string> names;
    // The error_code form yields no entries when the directory is missing, so a program that has
    // not started yet just gives no lines.
    for (const auto& entry : std::filesystem::directory_iterator(m_directory, ec)) {
        std::string name = entry.path().filename().string();
        if (name.compare(0, m_prefix.size(), m_prefix) == 0 && endsWith(name, ".txt"))
            names.push_back(name);
    }
    // Day files are named "<prefix>yyyymmdd.txt", so sorting by name reads them in date order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        FILE* file = fopen((m_directory + "/" + name).c_str(), "rb");
        if (!file)
            continue;
        size_t& offset = m_offsets[name];
        std::string& partial = m_partial[name];
        // Bytes after the last '\n' stay in partial until their newline arrives in a later
        // refresh. A '\r' stays part of the line.
        if (fseek(file, long(offset), SEEK_SET) == 0) {
            char buf[65536];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, file)) > 0) {
                offset += n;
                for (size_t i = 0; i < n; ++i) {
                    if (buf[i] == '\n') {
                        m_lines.push_back(partial);
                        partial.clear();
                    } else {
                        partial.push_back(buf[i]);
                    }
                }
            }
        }
        fclose(file);
    }
    return m_lines.size();
}

long RunLogFollower::waitForLine(const std::function<bool(const std::string&)>& match, size_t from,
                                 std::chrono::milliseconds deadline)
{
    auto end = std::chrono::steady_clock::now() + deadline;
    size_t next = from;
    for (;;) {
        refresh();
        // next survives each refresh, so every line is tested once. The deadline is checked only
        // after a scan, so even a zero deadline looks once.
        for (; next < m_lines.size(); ++next)
            if (match(m_lines[next]))
                return long(next);
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

size_t RunLogFollower::count(const std::string& text, size_t from) const
{
    size_t n = 0;
    for (size_t i = from; i < m_lines.size(); ++i)
        if (m_lines[i].find(text) != std::string::npos)
            ++n;
    return n;
}

std::string RunLogFollower::text(size_t from) const
{
    std::string all;
    for (size_t i = from; i < m_lines.size(); ++i)
        all += m_lines[i] + "\n";
    return all;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
