// CLoadAction: the seven type readers of a day, and the drain of one type into the load files.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "bulkfeed/pipeline/load_action.h"
#include "common/logstore/store_paths.h"
#include "common/platform/env.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"
#include "common/runtime/running_flag.h"

namespace {
const char kSource[] = "loadaction";

// The date number after the last separator of a day directory; 0 when there is none.
int dateOfDayDirectory(const char* dayDirectory)
{
    // The later of the last '/' and the last '\\' marks the cut. For "root/dev\\7" the backslash
    // is later, giving 7. "root/dev/" has nothing after the cut and gives 0. "12ab" stops strtol
    // at 'a' and gives 0. Values outside 1..99991231 also give 0.
    const char* cut = std::strrchr(dayDirectory, '/');
    const char* back = std::strrchr(dayDirectory, '\\');
    if (back && (!cut || back > cut))
        cut = back;
    if (!cut || !cut[1])
        return 0;
    char* end = nullptr;
    long value = std::strtol(cut + 1, &end, 10);
    return end && *end == '\0' && value > 0 && value <= 99991231 ? int(value) : 0;
}
}  // namespace

// The formatter is cleared and the date parsed before any reader opens. A type with nothing to
// read (2) is passed over. On a failure, the readers opened so far stay open. m_curDate changes
// only when all seven types were handled.
int CLoadAction::OpenReaders(const char* dayDirectory)
{
    if (Clear() != 0) {
        RUN_LOG(LOG_ERROR, kSource, "clear fail");
        return 3;
    }
    const int date = dayDirectory ? dateOfDayDirectory(dayDirectory) : 0;
    if (date == 0) {
        RUN_LOG(LOG_ERROR, kSource, "no date in day directory %s", dayDirectory ? dayDirectory : "");
        return 3;
    }
    for (int type = 0; type < kReaderTypeCount; ++type) {
        if (OpenReader(type, dayDirectory) == 3) {
            RUN_LOG(LOG_ERROR, kSource, "OpenReader %s %d fail", dayDirectory, type);
            return 3;
        }
    }
    m_curDate = date;
    return 0;
}

// An open slot is returned as is, without reopening at the new directory. The processed id is
// taken from the reader's saved position even when it reports 2, so the slot's id matches the
// disk.
int CLoadAction::OpenReader(int type, const char* dayDirectory)
{
    ReaderSlot* s = slot(type);
    if (!s || !dayDirectory) {
        RUN_LOG(LOG_ERROR, kSource, "init reader fail : type %d  dir %s", type, dayDirectory ? dayDirectory : "");
        return 3;
    }
    if (s->opened)
        return 0;
    if (!m_readBuffer || !m_workBuffers[0] || !m_workBuffers[1]) {
        RUN_LOG(LOG_ERROR, kSource, "init reader fail : type %d  dir %s", type, dayDirectory);
        return 3;
    }
    // Every slot is given the same two work buffers, and readHistory fills the shared
    // m_readBuffer.
    s->reader.setBuffers(m_workBuffers[0].get(), m_workBuffers[1].get(), kBufferSize);
    char typeDirectory[platform::kPathBufferSize];
    if (!logstore::formatTypeDirectory(typeDirectory, dayDirectory, kReaderTypeLetters[type])) {
        RUN_LOG(LOG_ERROR, kSource, "snprintf fail");
        return 3;
    }
    int rc = s->reader.open(typeDirectory);
    if (rc == 3) {
        RUN_LOG(LOG_ERROR, kSource, "open %s fail", typeDirectory);
        return 3;
    }
    m_processedIds[type] = s->reader.processedId();
    if (rc == 2)
        return 2;
    s->opened = 1;
    return 0;
}

// A failed close returns 3 before the slot is changed, so it still counts as open. A slot that was
// never opened is just marked closed with its id zeroed.
int CLoadAction::CloseReader(int type)
{
    ReaderSlot* s = slot(type);
    if (!s)
        return 3;
    if (s->opened && s->reader.close() != 0) {
        RUN_LOG(LOG_ERROR, kSource, "close type %d fail", type);
        return 3;
    }
    s->opened = 0;
    m_processedIds[type] = 0;
    return 0;
}

// Goes on through every type after a failure and returns 3 if any close failed.
int CLoadAction::CloseReaders()
{
    int rc = 0;
    for (int type = 0; type < kReaderTypeCount; ++type) {
        if (CloseReader(type) != 0) {
            RUN_LOG(LOG_ERROR, kSource, "CloseReader %d fail", type);
            rc = 3;
        }
    }
    return rc;
}

// The block parsed is the one readHistory just placed in m_readBuffer. A zero length, such as an
// empty last block, is not parsed. Parser results other than 0, -552 and -553 all become 3.
int CLoadAction::ParseBlock(int type, uint32_t length)
{
    if (length == 0)
        return 0;
    int rc = ParseBinLogs(type, reinterpret_cast<const char*>(m_readBuffer.get()), length);
    if (rc == -552)
        return -552;
    if (rc == -553) {
        RUN_LOG(LOG_ERROR, kSource, "ParseBinLogs fail, need recover");
        return -553;
    }
    if (rc != 0) {
        RUN_LOG(LOG_ERROR, kSource, "ParseBinLogs fail");
        return 3;
    }
    return 0;
}

// readHistory gives 0 for a block with more to follow and 2 for the last block. Only 2 leads to
// the load and save, so the call returns 2 after a full drain. Load files are forced into their
// tables before the position is saved.
int CLoadAction::ReadTypeToEnd(int type)
{
    ReaderSlot* s = slot(type);
    if (!s || !s->opened) {
        RUN_LOG(LOG_ERROR, kSource, "readHistory fail");
        return 3;
    }
    for (;;) {
        if (!isRunning()) {
            RUN_LOG(LOG_INFO, kSource, "stop loader");
            return -552;
        }
        uint32_t length = 0;
        int rc = s->reader.readHistory(m_readBuffer.get(), &length);
        if (rc == 3) {
            RUN_LOG(LOG_ERROR, kSource, "readHistory fail");
            return 3;
        }
        if (rc == 0) {
            if ((rc = ParseBlock(type, length)) != 0)
                return rc;
        } else if (rc == 2) {
            if ((rc = ParseBlock(type, length)) != 0)
                return rc;
            // The parse ends early on a stop: records it did not reach must not count as read.
            if (!isRunning()) {
                RUN_LOG(LOG_INFO, kSource, "stop loader");
                return -552;
            }
            RUN_LOG(LOG_DETAIL, kSource, "force load %d", type);
            rc = ForceLoadFiles();
            if (rc == -552)
                return -552;
            if (rc == -553) {
                RUN_LOG(LOG_ERROR, kSource, "ForceLoadFiles fail, need recover");
                return -553;
            }
            if (rc != 0) {
                RUN_LOG(LOG_ERROR, kSource, "ForceLoadFiles fail");
                return 3;
            }
            platform::crashPoint("pipeline.loaded_before_save");
            // Every record handed out is now in its table or makes no row: the committed
            // position is safe, also when its last records made no row.
            const uint32_t committed = s->reader.committed().recordid;
            // The committed record id only ever raises the processed id. With a processed id of
            // 40, a committed id of 55 makes it 55, while a committed id of 30 leaves it at 40.
            if (committed > m_processedIds[type])
                m_processedIds[type] = committed;
            RUN_LOG(LOG_DETAIL, kSource, "force save %d", type);
            if (ForceSaveStatus(type) != 0) {
                RUN_LOG(LOG_ERROR, kSource, "ForceSaveStatus fail");
                return 3;
            }
            return 2;
        }
        if (!isRunning()) {
            RUN_LOG(LOG_INFO, kSource, "stop loader");
            return -552;
        }
    }
}

// Built from the SQL path, the account, the device and m_curDate, so OpenReaders must have set the
// day. Any level too long for the buffer gives false.
bool CLoadAction::FormatDayDirectory(char* dayDirectory, const std::string& account, const std::string& devid)
{
    char accountDirectory[platform::kPathBufferSize];
    char deviceDirectory[platform::kPathBufferSize];
    return logstore::formatAccountDirectory(accountDirectory, sqlPath().c_str(), account.c_str()) &&
           logstore::formatDeviceDirectory(deviceDirectory, accountDirectory, devid.c_str()) &&
           logstore::formatDayDirectory(dayDirectory, deviceDirectory, m_curDate);
}

// Each type is opened, drained and closed in reader order, even when its drain failed or needs
// recovery. Codes other than 2, 3, -552 and -553 become 3. The first non-2 result ends the loop,
// and 2 means every type was read to its end or had nothing to read.
int CLoadAction::ReadAndParseHistory(const std::string& account, const std::string& devid)
{
    if (!isRunning()) {
        RUN_LOG(LOG_INFO, kSource, "stop!");
        return -552;
    }
    char dayDirectory[platform::kPathBufferSize];
    if (!FormatDayDirectory(dayDirectory, account, devid)) {
        RUN_LOG(LOG_ERROR, kSource, "snprint fail");
        return 3;
    }
    for (int type = 0; type < kReaderTypeCount; ++type) {
        int rc = OpenReader(type, dayDirectory);
        if (rc == 3) {
            RUN_LOG(LOG_ERROR, kSource, "OpenReader fail");
            return 3;
        }
        if (rc == 2)
            continue;
        rc = ReadTypeToEnd(type);
        if (rc == 3)
            RUN_LOG(LOG_ERROR, kSource, "ReadAndParseHistory fail");
        if (rc != 2 && rc != 3 && rc != -552 && rc != -553)
            rc = 3;
        if (CloseReader(type) != 0) {
            RUN_LOG(LOG_ERROR, kSource, "CloseReader %d fail", type);
            return 3;
        }
        if (rc == -553)
            RUN_LOG(LOG_INFO, kSource, "need recover");
        if (rc != 2)
            return rc;
    }
    return 2;
}

// Unlike ReadAndParseHistory, a -553 returns with the type's reader still open. Every other result
// closes the reader, and codes other than 2 and -552 become 3.
int CLoadAction::ReadDatas(const std::string& devid, const std::string& account)
{
    char dayDirectory[platform::kPathBufferSize];
    if (!FormatDayDirectory(dayDirectory, account, devid)) {
        // The logged errno is the constant ENAMETOOLONG, since FormatDayDirectory sets no error
        // code.
        RUN_LOG(LOG_ERROR, kSource, "snprintf fail, errno %d", ENAMETOOLONG);
        return 3;
    }
    for (int type = 0; type < kReaderTypeCount; ++type) {
        int rc = OpenReader(type, dayDirectory);
        if (rc == 3) {
            RUN_LOG(LOG_ERROR, kSource, "OpenReader fail");
            return 3;
        }
        if (rc == 2)
            continue;
        rc = ReadTypeToEnd(type);
        if (rc == -553) {
            // Recover closes every reader.
            RUN_LOG(LOG_INFO, kSource, "need recover %d", type);
            return -553;
        }
        if (rc == 3)
            RUN_LOG(LOG_ERROR, kSource, "ReadAndParse fail");
        if (rc != 2 && rc != -552)
            rc = 3;
        if (CloseReader(type) != 0) {
            RUN_LOG(LOG_ERROR, kSource, "CloseReader %d fail", type);
            return 3;
        }
        if (rc != 2)
            return rc;
    }
    return 2;
}
