/*
 * Holds loading until the MySQL data disk has at least kMinFreeMiB free. It polls every
 * kWaitSeconds while the program runs, and it skips the query altogether within kRecheckSeconds of
 * the last good check. The constructor fixes the query path once; Wait calls QueryOnce for each
 * reading and stamps m_lastCheck when it succeeds.
 */
#include "common/mysql/mysql_disk_guard.h"

#include <vector>

#include "common/platform/clock.h"
#include "common/platform/disk.h"
#include "common/platform/path.h"
#include "common/runtime/running_flag.h"
#include "common/runtime/run_log.h"

MysqlDiskGuard::MysqlDiskGuard(std::string dataRoot, Style style)
    : m_dataRoot(std::move(dataRoot)),
      m_style(style)
{
    std::vector<char> path(m_dataRoot.begin(), m_dataRoot.end());
    path.push_back('\0');
    platform::toSlashes(path.data());
    // An empty data root queries the current directory.
    m_queryPath = path[0] != '\0' ? std::string(path.data()) : std::string(".");
}

bool MysqlDiskGuard::QueryOnce(bool& enough)
{
    platform::DiskSpace space;
    if (!platform::queryDiskSpace(m_queryPath, space))
        return false;
    // Byte counts shift right by 20 to give MiB, and the log shifts by 10 more to give GiB: 6144
    // MiB free logs as 6 GB and passes the 5120 MiB limit.
    uint64_t availableMiB = space.availableToCaller >> 20;
    uint64_t totalMiB = space.total >> 20;
    uint64_t freeMiB = space.totalFree >> 20;
    RUN_LOG(LOG_ERROR, "loadaction",
               "Mysql disk(%s) mindisk =%u,avaliable:%uGB free:%uGB total:%uGB free_space:%u", m_dataRoot.c_str(),
               kMinFreeMiB, unsigned(availableMiB >> 10), unsigned(freeMiB >> 10), unsigned(totalMiB >> 10),
               unsigned(freeMiB));
    // The verdict uses totalFree, not the space left to an unprivileged caller.
    enough = freeMiB >= kMinFreeMiB;
    return true;
}

bool MysqlDiskGuard::Wait()
{
    time_t began = platform::now();
    // The began >= m_lastCheck test means a clock that moved backwards forces a fresh query
    // instead of trusting the old one.
    if (m_lastCheck != 0 && began - m_lastCheck < kRecheckSeconds && began >= m_lastCheck)
        return true;
    // Condenser starts from true, so a failed first query counts as good; Loader overrides a
    // failed query with false.
    bool enough = m_style == Style::Condenser;
    if (!QueryOnce(enough) && m_style == Style::Loader)
        enough = false;
    while (!enough) {
        // When pauseWhileRunning returns false, Wait returns false and leaves m_lastCheck
        // unchanged.
        if (!pauseWhileRunning(kWaitSeconds * 1000))
            return false;
        bool verdict = enough;
        if (QueryOnce(verdict))
            enough = verdict;
        // A failed query leaves the verdict "not enough" in both styles.
    }
    m_lastCheck = m_style == Style::Condenser ? began : platform::now();
    return true;
}
