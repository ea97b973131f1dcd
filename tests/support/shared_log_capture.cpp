/*
 * Points the process run log at a scratch directory and freezes its clock at one instant, so every
 * line lands in the single file that text reads.
 */
#include "support/shared_log_capture.h"

#include <sstream>

#include "common/platform/file.h"

namespace {
const time_t kFixedNow = 1287100800;  // a fixed day, so there is exactly one file
}

SharedLogCapture::SharedLogCapture() : m_log(std::make_unique<CRealTimeLog>(m_dir.path(), "log", "shared"))
{
    m_log->setClock([] { return kFixedNow; });
    installRunLog(m_log.get());
}

SharedLogCapture::~SharedLogCapture() { installRunLog(nullptr); }

std::string SharedLogCapture::text() const
{
    std::string path = m_log->directory() + m_log->fileNameFor(kFixedNow);
    return platform::fileExists(path) ? readFile(path) : std::string();
}

bool SharedLogCapture::hasLine(int level, const std::string& message) const
{
    static const char* const kLetters[5] = {"i", "w", "e", "d", "r"};
    // The positive remainder maps any level, even a negative one, to a letter: -1 gives 4, the "r"
    // letter.
    const std::string letter = std::string(" ") + kLetters[((level % 5) + 5) % 5] + " ";
    std::istringstream lines(text());
    std::string line;
    // A line is " <letter> hh:mm:ss" followed by the message.
    const size_t prefix = 11;
    // The message starts at index 11, after the three characters of " <letter> " and the eight of
    // "hh:mm:ss".
    while (std::getline(lines, line))
        if (line.compare(0, letter.size(), letter) == 0 && line.size() >= prefix &&
            line.compare(prefix, std::string::npos, message) == 0)
            return true;
    return false;
}
