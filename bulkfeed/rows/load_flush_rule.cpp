/*
 * Decides when load files are flushed and when reader positions are saved. NeedForceLoad tests the
 * running total against SizeLimit and the age of the first row, and counts each flush it orders;
 * StrategicSaveStatus reads that count and clears it once all seven saves succeed.
 */
#include "bulkfeed/rows/load_flush_rule.h"

#include "bulkfeed/rows/load_tables.h"
#include "common/platform/clock.h"
#include "common/runtime/run_log.h"

namespace {
const char kSource[] = "loadaction";

int64_t memDiskLimit(const LoadFileSettings& settings)
{
    return int64_t(settings.memDiskSize) - CLoadFlushRule::kMemDiskReserve;
}
}  // namespace

uint32_t CLoadFlushRule::SizeLimit() const
{
    int64_t limit = m_settings.maxLoadFileSize;
    // Example: a memDiskSize of 20 MiB leaves 19 MiB, below a 20 MiB maxLoadFileSize, so the limit
    // is 19 MiB; a disk of 1 MiB or less gives 0, and every test then flushes.
    if (m_settings.pathApply && memDiskLimit(m_settings) < limit)
        limit = memDiskLimit(m_settings) > 0 ? memDiskLimit(m_settings) : 0;
    return uint32_t(limit);
}

bool CLoadFlushRule::NeedForceLoad(uint32_t total, time_t firstWriteTime)
{
    const uint32_t limit = SizeLimit();
    const int64_t elapsed = int64_t(platform::now() - firstWriteTime);
    if (total < limit && elapsed < int64_t(m_settings.maxLoadFileInterTime))
        return false;
    RUN_LOG(LOG_DETAIL, kSource, "test %d %d %d %d %d %d %d", int(total), int(memDiskLimit(m_settings)),
            int(m_settings.maxLoadFileSize), m_saveCounter, int(elapsed), int(m_settings.maxLoadFileInterTime),
            int(limit));
    ++m_saveCounter;
    return true;
}

int CLoadFlushRule::StrategicSaveStatus(const std::function<int(int readerType)>& forceSaveStatus)
{
    if (m_saveCounter < kFlushesPerSave)
        return 0;
    for (int type = 0; type < kReaderTypeCount; ++type) {
        // The first failing reader ends the pass with the counter kept, so the next call tries all
        // readers again.
        if (forceSaveStatus(type) != 0) {
            RUN_LOG(LOG_ERROR, kSource, "save status fail");
            return 3;
        }
    }
    m_saveCounter = 0;
    RUN_LOG(LOG_DETAIL, kSource, "StrategicSaveStatus reset resetSaveCheckSeq");
    return 0;
}
