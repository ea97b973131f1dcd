// Which file of which day a device works on next, and when a file is finished.
#include <vector>

#include "common/logstore/log_store_access.h"
#include "common/platform/clock.h"
#include "common/runtime/run_log.h"
#include "condenser/mid_table.h"

namespace {
constexpr int kNoDay = 99991231;
}

bool CMidTable::MakeMidTableForType(CMidtableReader* reader, bool quiet, bool& sawNext)
{
    int last = -1;
    if (reader->GetLastFileId(last) != 0) {
        if (!quiet)
            runLog().log(LOG_ERROR, "GetLastFileId failed");
        return false;
    }
    TRACE_LOG("Midtable", "last file no is %d", last);

    for (int n = last + 1; reader->FileExists(n) == 0; ++n) {
        sawNext = true;
        TRACE_LOG("Midtable", "check current file no is %d", n);
        time_t mtime = 0;
        if (reader->GetLastModifiedTime(n, mtime) != 0) {
            if (!quiet)
                runLog().log(LOG_ERROR, "GetLastModifiedTime failed");
            return false;
        }
        // A file that exists but cannot be opened is left for a later cycle like one that is
        // still being written: reading it would otherwise count it as done without its records.
        // Unlike a file still being written it leaves a full pass unfinished.
        if (!reader->IsFileReady(n, mtime, platform::now())) {
            TRACE_LOG("Midtable", "please wait, %d.dat not ready", n);
            return true;
        }
        if (reader->CheckOpenable(n) != 0) {
            TRACE_LOG("Midtable", "please wait, %d.dat not ready", n);
            m_passComplete = false;
            return true;
        }
        m_curReader = reader;
        m_curFileId = n;
        if (!MakeMidTableForFile()) {
            reader->CloseReader();
            return false;
        }
    }
    return true;
}

bool CMidTable::MakeMidTableForTypes(int day, bool quiet, bool& sawNext)
{
    bool result = true;
    for (const char* type = kMidTypes; *type; ++type) {
        TRACE_LOG("Midtable", "check log type is %c", *type);
        CMidtableReader* reader = GetReader(m_curDevPath, *type);
        if (!reader) {
            runLog().log(LOG_ERROR, "GetReader failed");
            result = false;
            continue;
        }
        reader->SwitchDay(day);
        bool typeSawNext = false;
        if (!MakeMidTableForType(reader, quiet, typeSawNext))
            result = false;
        sawNext = sawNext || typeSawNext;
    }
    return result;
}

bool CMidTable::MakeMidTableForDay(int day)
{
    TRACE_LOG("Midtable", "start make midtable for %d", day);
    bool sawNext = false;
    return MakeMidTableForTypes(day, false, sawNext);
}

bool CMidTable::CheckAllDate()
{
    TRACE_LOG("Midtable", "start CheckAllDate...");
    std::vector<int> dates;
    // A listing cut short by an error (logged) may lack the latest day: its days are still
    // taken up, but it does not say which day the device is on.
    const bool listed = getAllDates(m_curDevPath.c_str(), dates) == 0;
    if (!listed)
        m_passComplete = false;
    bool result = true;
    int largest = 0;
    for (int day : dates) {
        if (day > largest)
            largest = day;
        if (!MakeMidTableForDay(day)) {
            runLog().log(LOG_WARN, "make midtable for %d failed", day);
            result = false;
        }
    }
    if (listed && !dates.empty()) {
        TRACE_LOG("Midtable", "current day is %d", largest);
        m_curDays[m_curDevPath] = largest;
    }
    return result;
}

bool CMidTable::CheckCurrentDay()
{
    TRACE_LOG("Midtable", "start check current day");
    auto found = m_curDays.find(m_curDevPath);
    if (found == m_curDays.end()) {
        runLog().log(LOG_INFO, "add a new dev path, need to check all devid");
        m_lastFullChecks.erase(m_curDevPath);
        return true;
    }
    const int day = found->second;
    TRACE_LOG("Midtable", "current day is %d", day);
    bool sawNext = false;
    bool result = MakeMidTableForTypes(day, true, sawNext);
    if (!sawNext) {
        TRACE_LOG("Midtable", "no data, check day");
        ChangeDay();
    }
    return result;
}

void CMidTable::ChangeDay()
{
    auto found = m_curDays.find(m_curDevPath);
    if (found == m_curDays.end())
        return;
    std::vector<int> dates;
    if (getAllDates(m_curDevPath.c_str(), dates) != 0)
        return;  // a cut listing may lack the next day: stay until a whole one is read
    int next = kNoDay;
    for (int day : dates)
        if (day > found->second && day < next)
            next = day;
    if (next != kNoDay && next != found->second) {
        runLog().log(LOG_INFO, "%s change day to %d", m_curDevPath.c_str(), next);
        found->second = next;
    }
}
