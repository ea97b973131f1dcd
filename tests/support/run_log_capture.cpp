#include "support/run_log_capture.h"

#include "common/platform/file.h"

namespace {
const time_t kFixedNow = 1287100800;  // 2010-10-15
}

RunLogCapture::RunLogCapture() : m_log(m_dir.path(), "log", "capture")
{
    m_log.setClock([] { return kFixedNow; });
    installRunLog(&m_log);
}

RunLogCapture::~RunLogCapture()
{
    installRunLog(nullptr);
}

std::string RunLogCapture::text() const
{
    std::string path = m_log.directory() + m_log.fileNameFor(kFixedNow);
    return platform::fileExists(path) ? readFile(path) : std::string();
}
