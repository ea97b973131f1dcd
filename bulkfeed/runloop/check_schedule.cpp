/*
 * Keeps, for each periodic check, two start times: the wall-clock start stored in an INI state
 * file and a monotonic start valid only in this process. Load turns each stored wall time into a
 * monotonic start by subtracting its age, so Due only compares elapsed monotonic milliseconds with
 * the period. MarkStarted stamps both times and rewrites the file through Save, which writes a
 * temporary file, commits it and renames it over the state file. Load must run before Due for
 * stored times to count, and a check without a monotonic start is always due.
 */
#include "bulkfeed/runloop/check_schedule.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "bulkfeed/config/ini_file.h"
#include "common/platform/clock.h"
#include "common/platform/file.h"
#include "common/runtime/run_log.h"

namespace {

const char kSource[] = "loadaction";

// A stored value: a positive number of seconds, nothing else.
bool parseTime(const std::string& text, time_t& value)
{
    // An empty value is no time, so the check stays due.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtoll sets errno only on a range error, so a value left over from an earlier call would
    // reject a good number.
    errno = 0;
    long long number = std::strtoll(text.c_str(), &end, 10);
    // Trailing spaces or tabs pass, but any other trailing character fails, as do zero, negatives
    // and out-of-range numbers: "3600 " is taken, "36x" is not.
    if (errno != 0 || number <= 0 || (*end != '\0' && *end != ' ' && *end != '\t'))
        return false;
    value = time_t(number);
    return true;
}

}  // namespace

CCheckSchedule::CCheckSchedule(std::string stateFile) : m_stateFile(std::move(stateFile)) {}

void CCheckSchedule::Load()
{
    // A missing file means no check has run yet, so both stay due and no error is logged.
    if (!platform::fileExists(m_stateFile))
        return;
    CIniFile ini;
    if (!ini.SetPath(m_stateFile.c_str()) || !ini.Read()) {
        RUN_LOG(LOG_ERROR, kSource, "read %s fail, every check is due", m_stateFile.c_str());
        return;
    }
    const time_t now = platform::now();
    const int64_t monotonic = platform::monotonicMs();
    for (int check = 0; check < kCheckCount; ++check) {
        time_t last = 0;
        if (!parseTime(ini.GetValue(kSection, kKeys[check]), last))
            continue;
        // Example: now 10000 and last 9000 give an age of 1000 s. For the 1800 s completion check
        // the monotonic start is set 1,000,000 ms back, so Due fires 800 s later.
        const int64_t age = int64_t(now) - int64_t(last);
        // A stored time ahead of the clock stamps both clocks now, so the check waits one full
        // period.
        if (age < 0) {
            RUN_LOG(LOG_WARN, kSource, "%s last %lld lies ahead of the clock %lld, taken as now", kKeys[check],
                    static_cast<long long>(last), static_cast<long long>(now));
            m_lastWall[check] = now;
            m_lastMonotonicMs[check] = monotonic;
            continue;
        }
        m_lastWall[check] = last;
        // An age at or past the period leaves no monotonic start, so the check is due at once; the
        // wall time is still kept for LastStart.
        if (age < kPeriodSeconds[check])
            m_lastMonotonicMs[check] = monotonic - age * 1000;
    }
}

bool CCheckSchedule::Due(Check check) const
{
    return !m_lastMonotonicMs[check] ||
           platform::monotonicMs() - *m_lastMonotonicMs[check] >= kPeriodSeconds[check] * 1000;
}

bool CCheckSchedule::MarkStarted(Check check)
{
    // Memory is stamped before the save, so this run keeps its schedule even when the save fails.
    m_lastWall[check] = platform::now();
    m_lastMonotonicMs[check] = platform::monotonicMs();
    if (Save())
        return true;
    RUN_LOG(LOG_ERROR, kSource, "save %s fail, errno %d", m_stateFile.c_str(), errno);
    return false;
}

bool CCheckSchedule::Save() const
{
    std::string text = std::string("[") + kSection + "]\r\n";
    for (int check = 0; check < kCheckCount; ++check)
        text += std::string(kKeys[check]) + " = " + std::to_string(static_cast<long long>(m_lastWall[check])) + "\r\n";
    // A crash leaves the old file or the new one whole, never a half-written one.
    const std::string temporary = m_stateFile + "_tmp";
    FILE* file = platform::openFile(temporary, "wb");
    if (!file)
        return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Commit and fclose run even after a failed fwrite so the file is always closed; "&& written"
    // keeps any earlier failure.
    written = platform::commitToDisk(file) == 0 && written;
    written = std::fclose(file) == 0 && written;
    if (!written || platform::renameFile(temporary, m_stateFile) != 0) {
        // errno is kept across removeFile so MarkStarted logs the error of the step that failed.
        int error = errno;
        platform::removeFile(temporary);
        errno = error;
        return false;
    }
    // A path without '/' commits the current directory. The result is ignored because the renamed
    // file is already in place.
    const size_t cut = m_stateFile.find_last_of('/');
    platform::commitDirectory(cut == std::string::npos ? "." : m_stateFile.substr(0, cut));
    return true;
}

std::string checkScheduleFile(const std::string& programDirectory)
{
    return programDirectory + "/config/lastchecks.ini";
}
