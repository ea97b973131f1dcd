#pragma once
// When the main run loop's periodic checks are due: the completeness check of the data files
// every 1800 seconds and the table check every 86400 seconds, both at once when they never ran.
//
// Within a run the periods are measured on the monotonic clock, so a wall clock set back or
// forward neither stalls nor repeats a check. The wall-clock time of each check's last start is
// kept in a small state file in the program's config directory, replaced whole on every change,
// so a loader started again (after a crash, by its service manager) does not repeat a check that
// ran within its period. A stored time ahead of the wall clock (the clock was set back) counts
// as a start right now. Messages carry the source name "loadaction".
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

class CCheckSchedule {
public:
    enum Check { kCompletionCheck = 0, kTableCheck = 1 };
    static constexpr int kCheckCount = 2;
    static constexpr int64_t kPeriodSeconds[kCheckCount] = {1800, 86400};
    static constexpr const char* kSection = "lastcheck";
    static constexpr const char* kKeys[kCheckCount] = {"CompletionCheck", "TableCheck"};

    // stateFile: for example "<program dir>/config/lastchecks.ini".
    explicit CCheckSchedule(std::string stateFile);

    // Reads the state file; a missing or unreadable file, or a value that is no time, leaves the
    // check due.
    void Load();
    bool Due(Check check) const;
    // Wall-clock seconds of the check's last start; 0 when it never ran.
    time_t LastStart(Check check) const { return m_lastWall[check]; }
    // Notes the check as started now and saves the state file. False (logged) when the file could
    // not be written; the schedule of this run holds all the same.
    bool MarkStarted(Check check);

    const std::string& stateFile() const { return m_stateFile; }

private:
    bool Save() const;

    std::string m_stateFile;
    time_t m_lastWall[kCheckCount] = {0, 0};
    std::optional<int64_t> m_lastMonotonicMs[kCheckCount];
};

// "<programDirectory>/config/lastchecks.ini"
std::string checkScheduleFile(const std::string& programDirectory);
