#pragma once
// The free-space guard on the MySQL server's disk: before loading, wait until the disk that
// holds the data root has at least 5120 MiB free, checking again every 90 seconds without limit.
// A successful check is trusted for 120 seconds.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "common/platform/disk.h"

class MysqlDiskGuard {
public:
    static constexpr uint32_t kMinFreeMiB = 5120;
    static constexpr time_t kRecheckSeconds = 120;
    static constexpr unsigned kWaitSeconds = 90;

    // The two programs differ in small ways:
    // Loader: a failed disk query counts as too little space; the check is stamped when it ends.
    // Condenser: a failed query keeps the verdict as it was (good on the first query of a
    // check); the check is stamped with the time it began.
    enum class Style { Loader, Condenser };

    // dataRoot may be written with "\\" separators; they are turned into "/" for the query.
    explicit MysqlDiskGuard(std::string dataRoot, Style style = Style::Loader);

    // Returns once the disk has enough free space (at once within 120 s of the last check), or
    // when keep-waiting says to give up; true when the disk was found good.
    bool Wait();

    const std::string& dataRoot() const { return m_dataRoot; }
    time_t lastCheck() const { return m_lastCheck; }

    // Seams for tests: the disk query, the sleep between checks, and the clock.
    void setDiskQuery(std::function<bool(const std::string&, platform::DiskSpace&)> query)
    {
        m_query = std::move(query);
    }
    void setSleep(std::function<void(unsigned seconds)> sleep) { m_sleep = std::move(sleep); }
    void setClock(std::function<time_t()> clock) { m_clock = std::move(clock); }
    // Asked before every wait; false ends the waiting (the program is stopping).
    void setKeepWaiting(std::function<bool()> keepWaiting) { m_keepWaiting = std::move(keepWaiting); }

private:
    bool QueryOnce(bool& enough);

    std::string m_dataRoot;
    std::string m_queryPath;
    Style m_style;
    time_t m_lastCheck = 0;
    std::function<bool(const std::string&, platform::DiskSpace&)> m_query;
    std::function<void(unsigned)> m_sleep;
    std::function<time_t()> m_clock;
    std::function<bool()> m_keepWaiting;
};
