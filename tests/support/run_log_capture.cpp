#include "support/run_log_capture.h"

#include <algorithm>
#include <vector>

#include "common/platform/directory.h"

RunLogCapture::RunLogCapture() : m_log(m_dir.path(), "log", "capture")
{
    installRunLog(&m_log);
}

RunLogCapture::~RunLogCapture()
{
    installRunLog(nullptr);
}

std::string RunLogCapture::text() const
{
    // One file per day: a test that runs over midnight (or sets the clock) finds every line.
    std::vector<platform::DirEntry> entries;
    if (platform::listDirectory(m_log.directory() + "capture*.txt", entries) != 0)
        return std::string();
    std::sort(entries.begin(), entries.end(),
              [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
    std::string text;
    for (const auto& entry : entries)
        text += readFile(m_log.directory() + entry.name);
    return text;
}
