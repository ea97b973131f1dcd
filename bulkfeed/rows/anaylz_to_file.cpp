/*
 * Turns each reader block into tab-separated rows in per-table load files. ParseBinLogs walks the
 * block's entries and WriteRecord dispatches each by type to a row writer. The writer builds its
 * row in m_row and hands it to EmitRow, which lays it out in m_rowBuffer and passes it to
 * WriteRow. WriteRow first asks the pipeline whether to flush (ForceLoadFiles, then
 * StrategicSaveStatus), opens the table's file on its first row through OpenItem, and appends.
 * m_fileInfo holds the open files, the byte total and the first-write time, and Clear resets them.
 */
#include "bulkfeed/rows/anaylz_to_file.h"

#include <cerrno>

#include "bulkfeed/rows/load_file_name.h"
#include "common/logstore/byte_codec.h"
#include "common/platform/clock.h"
#include "common/platform/file.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"
#include "common/runtime/running_flag.h"

namespace {

const char kSource[] = "anaylztofile";

// A block entry: u32 record type, u32 payload length, payload.
constexpr uint32_t kEntryHeaderSize = 8;

}  // namespace

AnaylzToFile::AnaylzToFile(const LoadFileSettings& settings)
    : m_settings(settings), m_rowBuffer(new char[UDP_MAX_SQL]())
{
    for (int t = 0; t < TABLE_MAX; ++t)
        m_fileInfo.items[t].table = t;
}

AnaylzToFile::~AnaylzToFile() { Clear(); }

int AnaylzToFile::ParseBinLogs(int readerType, const char* buffer, uint32_t length)
{
    if (!buffer || length == 0)
        return 0;
    uint32_t offset = 0;
    while (offset < length && isRunning()) {
        const uint32_t left = length - offset;
        // With fewer than 8 bytes left, size becomes -1 and the entry is rejected below.
        const uint32_t type = left >= kEntryHeaderSize ? decodeU32(buffer + offset) : 0;
        const int32_t size = left >= kEntryHeaderSize ? int32_t(decodeU32(buffer + offset + 4)) : -1;
        // For length 20 and an entry at 0 with size 12, the next offset is 20 and the loop ends; a
        // size of 13 is rejected because 13 > 12.
        if (size < 0 || uint32_t(size) > left - kEntryHeaderSize) {
            // The reader hands out whole entries; a frame that does not fit leaves no way to the
            // next record.
            RUN_LOG(LOG_ERROR, kSource, "entry at %u of %u with length %d leaves the block", offset, length, size);
            return 3;
        }
        const layout::PayloadView payload(buffer + offset + kEntryHeaderSize, uint32_t(size));
        bool wrote = false;
        int rc = WriteRecord(type, payload, wrote);
        if (rc == 3) {
            RUN_LOG(LOG_ERROR, kSource, "%d ", int(type));
            return 3;
        }
        if (rc != 0)
            return rc;  // -553 (recover) or -552 (stop): this record is not processed
        // A processed id moves only for records that produced rows; a reader type outside
        // 0..kReaderTypeCount-1 records nothing.
        if (wrote && readerType >= 0 && readerType < kReaderTypeCount)
            m_processedIds[readerType] = layout::RecordView(payload).firstWord();
        offset += kEntryHeaderSize + uint32_t(size);
    }
    return 0;
}

int AnaylzToFile::WriteRecord(uint32_t type, layout::PayloadView payload, bool& wrote)
{
    using namespace layout;
    wrote = false;
    // An unknown type or an empty payload is skipped with 0 and does not advance the processed id.
    if (!hasLayout(type) || payload.length() == 0)
        return 0;
    wrote = true;
    switch (type) {
    case kTraffic: return InsertFTable(TrafficView(payload));
    case kRecordW: return InsertWTable(RecordWView(payload));
    case kRecordI: return InsertITable(RecordIView(payload));
    case kOnlineTime:
    case kOnlineTimeContent: return InsertTTable(type, OnlineTimeView(payload));
    case kRecordS: return InsertSTable(RecordSView(payload));
    case kRecordQ: return InsertQTable(RecordQView(payload));
    default: return WriteAction(type, ActionView(payload));
    }
}

int AnaylzToFile::EmitRow(int table, const layout::RecordView& r)
{
    const CRowBuilder::Layout row = m_row.Compose(m_rowBuffer.get(), kRowLimit);
    if (row.size == 0) {
        // Only tables A, F, M and U log the failure; every table gets 3.
        if (table == kTableA || table == kTableF || table == kTableM || table == kTableU)
            RUN_LOG(LOG_ERROR, kSource, "snprintf fail");
        return 3;
    }
    if (row.cut)
        RUN_LOG(LOG_WARN, kSource, "row of table %c for record %u cut from %zu to %zu bytes", tableLetter(table),
                r.firstWord(), row.fullSize, row.size);
    return WriteRow(table, m_rowBuffer.get(), uint32_t(row.size), r.secondWord());
}

int AnaylzToFile::WriteRow(int table, const char* row, uint32_t size, uint32_t secondWord)
{
    // The first-write time is taken from the first row since the last Clear.
    if (!m_fileInfo.firstWriteSet) {
        m_fileInfo.firstWriteTime = platform::now();
        m_fileInfo.firstWriteSet = true;
    }
    // The flush runs before this row is written, so the row lands in the fresh files, after any
    // position save.
    if (NeedForceLoad()) {
        int rc = ForceLoadFiles();
        if (rc == -552) {
            RUN_LOG(LOG_INFO, kSource, "stop loader");
            return -552;
        }
        if (rc == -553) {
            RUN_LOG(LOG_ERROR, kSource, "ForceLoadFiles fail, need recover");
            return -553;
        }
        if (rc != 0) {
            RUN_LOG(LOG_ERROR, kSource, "ForceLoadFiles fail");
            return 3;
        }
        if (StrategicSaveStatus() != 0) {
            RUN_LOG(LOG_ERROR, kSource, "StrategicSaveStatus fail");
            return 3;
        }
        // The flush cleared the formatter: this row is the first of the fresh files.
        if (!m_fileInfo.firstWriteSet) {
            m_fileInfo.firstWriteTime = platform::now();
            m_fileInfo.firstWriteSet = true;
        }
    }
    // An unusable row is logged and dropped with 0, so its record still counts as written.
    if (!row || size == 0 || size >= UDP_MAX_SQL || table >= TABLE_MAX || table < 0) {
        RUN_LOG(LOG_ERROR, kSource, "buff==NULL||size<=0||size>=UDP_MAX_SQL||type>=TABLE_MAX||type<0");
        return 0;
    }
    LoadFileSlot& slot = m_fileInfo.items[table];
    // A table's file is opened on the first row it gets after a flush.
    if (!slot.file && OpenItem(table, secondWord) != 0) {
        RUN_LOG(LOG_ERROR, kSource, "OpenItem fail");
        return 3;
    }
    // On a short write totalfilesize is left unchanged and the caller gets 3.
    if (std::fwrite(row, 1, size, slot.file) < size) {
        RUN_LOG(LOG_ERROR, kSource, "No Entire m_fileInfo.totalfilesize  =%u,%d", m_fileInfo.totalfilesize, errno);
        return 3;
    }
    m_fileInfo.totalfilesize += size;
    return 0;
}

int AnaylzToFile::OpenItem(int table, uint32_t secondWord)
{
    if (table < 0 || table >= TABLE_MAX)
        return -1;
    LoadFileSlot& slot = m_fileInfo.items[table];
    // The slot fields are set before the name is built, so they change even when the open fails.
    slot.table = table;
    slot.opened = 1;
    slot.date = m_curDate;
    slot.secondWord = secondWord;
    char name[platform::kPathBufferSize];
    if (!formatLoadFileName(name, m_settings, kTableLetters[table], m_curDate))
        return -1;
    // A file that is already open is kept as it is, not reopened.
    if (slot.file)
        return 0;
    slot.file = platform::openFile(name, "w+");
    if (!slot.file) {
        RUN_LOG(LOG_ERROR, kSource, "open file fail : %s errno:%d\n", name, errno);
        return -1;
    }
    return 0;
}

int AnaylzToFile::Clear()
{
    int rc = 0;
    for (LoadFileSlot& slot : m_fileInfo.items) {
        // fclose releases the stream even when it fails: forget it either way, so that it is
        // never closed twice, and go on closing the others.
        if (slot.file && std::fclose(slot.file) != 0)
            rc = -1;
        slot.file = nullptr;
        slot.opened = 0;
        slot.date = 0;
    }
    // The byte total and first-write time restart, so the next row begins a new flush period.
    m_fileInfo.totalfilesize = 0;
    m_fileInfo.firstWriteSet = false;
    m_fileInfo.firstWriteTime = 0;
    return rc;
}
