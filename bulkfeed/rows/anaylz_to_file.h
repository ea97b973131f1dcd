#pragma once
// AnaylzToFile: the record formatter. It turns every record of a reader's output block into a
// tab-separated row and appends the row to the load file of the record's table, one file per
// table and day, until the pipeline flushes them all into the database.
//
// A record's rows are written whole before the record counts as processed: m_processedIds of
// the reader being drained advances only after the record's last row is in its load file, and a
// flush that a row sets off (with the save of read positions that may follow it) comes before
// that row is written. So a saved position never covers a row that is not yet loaded.
//
// The pipeline (CLoadAction) supplies the flush test, the flush, and the saving of positions.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>

#include "bulkfeed/rows/load_file_settings.h"
#include "bulkfeed/rows/load_tables.h"
#include "bulkfeed/rows/orig_time_cache.h"
#include "bulkfeed/rows/row_builder.h"
#include "common/logstore/record_layout.h"

// One load file per destination table.
struct LoadFileSlot {
    int32_t table = 0;
    uint8_t opened = 0;     // 1 once the file was opened since the last flush
    int32_t date = 0;       // date number in the file name
    uint32_t secondWord = 0;  // second header word of the record that opened the file
    FILE* file = nullptr;
};

struct LoadFileInfo {
    uint32_t totalfilesize = 0;  // bytes written to all load files since the last flush
    time_t firstWriteTime = 0;
    bool firstWriteSet = false;
    LoadFileSlot items[TABLE_MAX];
};

class AnaylzToFile {
public:
    explicit AnaylzToFile(const LoadFileSettings& settings = LoadFileSettings());
    virtual ~AnaylzToFile();
    AnaylzToFile(const AnaylzToFile&) = delete;
    AnaylzToFile& operator=(const AnaylzToFile&) = delete;

    // Supplied by the pipeline.
    // Saves the read position of reader readerType (0..6, "AFITWSQ") at its processed id.
    virtual int ForceSaveStatus(int readerType) = 0;
    // Saves every reader's position when enough flushes have passed. 0 or 3.
    virtual int StrategicSaveStatus() = 0;
    // Loads every open load file into the database and clears the formatter. 0, 3, -552, -553.
    virtual int ForceLoadFiles() = 0;
    // The flush test, asked before each row is written.
    virtual bool NeedForceLoad() = 0;

    // Writes the rows of every entry of a block that the reader of readerType handed out
    // (entries: u32 record type, u32 payload length, payload). 0; 3 when a row could not be
    // written (logged); -553 when a flush found the database in need of recovery; -552 when the
    // loader is stopping. Ends early, with 0, when the running flag is cleared.
    int ParseBinLogs(int readerType, const char* buffer, uint32_t length);

    // The write step: the flush test, then size bounds, then the row appended to table's load
    // file. 0 (written, or an unusable row dropped), 3, -552, -553.
    int WriteRow(int table, const char* row, uint32_t size, uint32_t secondWord);

    // Opens table's load file ("w+": a leftover of an earlier run is emptied). 0 or -1.
    int OpenItem(int table, uint32_t secondWord);

    // Closes every load file and resets the slots, the byte total and the first-write time.
    // 0, or -1 when a file could not be closed cleanly (all are closed and reset even so).
    int Clear();

    void SetLoadFileSettings(const LoadFileSettings& settings) { m_settings = settings; }
    const LoadFileSettings& Settings() const { return m_settings; }

    // Date number of the day whose readers are open; load files are named with it.
    int32_t m_curDate = 0;
    // Per reader ("AFITWSQ"), the record number of the last record whose rows are all written.
    uint32_t m_processedIds[kReaderTypeCount] = {};

protected:
    LoadFileInfo m_fileInfo;

private:
    // Row writers by table; each returns 0, 3, -552 or -553.
    int InsertActionTable(const layout::ActionView& r);
    int InsertMTable(const layout::ActionView& r);
    int InsertCTable(const layout::ActionView& r);
    int InsertOTable(const layout::ActionView& r);
    int InsertPUTable(int table, const layout::ActionView& r);
    int InsertFTable(const layout::TrafficView& r);
    int InsertTTable(uint32_t type, const layout::OnlineTimeView& r);
    int InsertWTable(const layout::RecordWView& r);
    int InsertITable(const layout::RecordIView& r);
    int InsertSTable(const layout::RecordSView& r);
    int InsertQTable(const layout::RecordQView& r);

    // Writes one record's rows; wrote tells whether the record has rows at all.
    int WriteRecord(uint32_t type, layout::PayloadView payload, bool& wrote);
    int WriteAction(uint32_t type, const layout::ActionView& r);
    // Lays out the built row in the row buffer (cut to the row limit when longer, logged) and
    // writes it. 3 when not even the fixed part fits.
    int EmitRow(int table, const layout::RecordView& r);

    LoadFileSettings m_settings;
    std::unique_ptr<char[]> m_rowBuffer;  // UDP_MAX_SQL bytes
    CRowBuilder m_row;
    COrigTimeCache m_origTime;
};
