#pragma once
// Installs a run log writing into a scratch directory for the life of the object, so a test can
// read the lines the code under test logged.
#include <string>

#include "common/runtime/run_log.h"
#include "support/log_lines.h"
#include "support/scratch_dir.h"

class RunLogCapture {
public:
    RunLogCapture();
    ~RunLogCapture();
    RunLogCapture(const RunLogCapture&) = delete;
    RunLogCapture& operator=(const RunLogCapture&) = delete;

    // Everything logged so far; empty when nothing was.
    std::string text() const;
    // True when the text logged so far holds part.
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
    // True when some line is exactly " <level letter> hh:mm:ss" + message (a line written by log).
    bool hasLine(int level, const std::string& message) const { return hasLogLine(text(), level, message); }

private:
    ScratchDir m_dir;
    CRealTimeLog m_log;
};
