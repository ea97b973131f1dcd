#pragma once
// When the load files are flushed and when read positions are saved: the flush test and the
// strategic save that the pipeline supplies to the formatter, with the save counter they share.
//
// Load files are flushed when their total reaches the size limit (on a memory disk, one MiB
// short of the disk, so the files always fit) or when the first row is old enough. Read
// positions are saved on every tenth flush only, always after the flush that loaded the rows
// they cover.
#include <cstdint>
#include <ctime>
#include <functional>

#include "bulkfeed/rows/load_file_settings.h"

class CLoadFlushRule {
public:
    static constexpr uint32_t kMemDiskReserve = 1u << 20;
    static constexpr int kFlushesPerSave = 10;

    // settings stays the caller's and must outlive the rule.
    explicit CLoadFlushRule(const LoadFileSettings& settings) : m_settings(settings) {}

    // The size at which the load files are flushed.
    uint32_t SizeLimit() const;

    // The flush test: true (logged, the save counter counted up) when total reached the size
    // limit or the first row was written MaxLoadFileInterTime seconds ago or more.
    bool NeedForceLoad(uint32_t total, time_t firstWriteTime);

    // The strategic save: from the tenth flush on, forceSaveStatus for each of the seven
    // readers, then the counter starts again. 0, or 3 (logged) when a save failed.
    int StrategicSaveStatus(const std::function<int(int readerType)>& forceSaveStatus);

    int SaveCounter() const { return m_saveCounter; }

private:
    const LoadFileSettings& m_settings;
    int m_saveCounter = 0;
};
