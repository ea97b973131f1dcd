#pragma once
// Sends the process-wide run log into a scratch directory for the life of the object, so a test
// of the shared runtime can check the exact lines (level and text) the code under test wrote.
#include <memory>
#include <string>

#include "common/run_log.h"
#include "support/scratch_dir.h"

class SharedLogCapture {
public:
    SharedLogCapture();
    ~SharedLogCapture();
    SharedLogCapture(const SharedLogCapture&) = delete;
    SharedLogCapture& operator=(const SharedLogCapture&) = delete;

    // Everything written so far; empty when nothing was.
    std::string text() const;
    // Some line holds fragment (for lines that also carry an errno or similar).
    bool contains(const std::string& fragment) const { return text().find(fragment) != std::string::npos; }
    // Some line was written at level with exactly this message.
    bool hasLine(int level, const std::string& message) const;

private:
    ScratchDir m_dir;
    std::unique_ptr<CRealTimeLog> m_log;
};
