// LoaderReader: opening a type at its saved position, data files, closing, and the read status.
#include "bulkfeed/reader/loader_reader.h"

#include <cerrno>
#include <cstring>

#include "common/logstore/log_store_access.h"
#include "common/logstore/result_codes.h"
#include "common/logstore/store_paths.h"
#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

namespace {
const char* const kLogSource = "loaderreader";
}

using namespace logstore;

// Of the values 1 to 15, twelve qualify: 5, 12 and 13 are excluded, as is everything outside that
// range.
bool LoaderReader::isNumberedType(uint32_t recordType)
{
    return recordType >= 1 && recordType <= 15 && recordType != 5 && recordType != 12 && recordType != 13;
}

LoaderReader::~LoaderReader()
{
    if (m_fp && closeFile() != 0)
        RUN_LOG(LOG_ERROR, kLogSource, "close fail");
}

// Only the pointers are kept. The memory belongs to the caller and must outlive every read done
// with these buffers.
void LoaderReader::setBuffers(unsigned char* compressed, unsigned char* raw, uint32_t size)
{
    m_compressed = compressed;
    m_raw = raw;
    m_bufferSize = size;
}

// Copies m_path up to its last '/'. "a/b/A" gives "a/b". Only '/' is looked for, and a path with
// none, or a cut too long for the buffer, gives false.
bool LoaderReader::dayDirectory(char* buf) const
{
    size_t cut = m_path.find_last_of('/');
    if (cut == std::string::npos || cut >= platform::kPathBufferSize)
        return false;
    std::memcpy(buf, m_path.data(), cut);
    buf[cut] = '\0';
    return true;
}

// Gives 2 when the day directory does not exist, 3 on bad input or a failing step, and 0 with the
// data file open at the saved position.
int LoaderReader::open(const char* typeDirectory)
{
    // Buffers smaller than a block may be would turn every valid block into damage.
    if (!typeDirectory || !*typeDirectory || !m_compressed || !m_raw || m_bufferSize < kMaxBlockSize) {
        RUN_LOG(LOG_ERROR, kLogSource, "param invalid");
        return 3;
    }
    if (m_fp && close() != 0)
        return 3;
    char path[platform::kPathBufferSize];
    if (!platform::formatPath(path, "%s", typeDirectory)) {
        RUN_LOG(LOG_ERROR, kLogSource, "snprintf fail");
        return 3;
    }
    m_path = path;
    // The type is the last character of the type directory, and it must be a known log type
    // letter.
    m_type = m_path.back();
    char day[platform::kPathBufferSize];
    if (logTypeIndex(m_type) < 0 || !dayDirectory(day)) {
        RUN_LOG(LOG_ERROR, kLogSource, "param invalid");
        return 3;
    }
    if (!platform::isDirectory(day)) {
        RUN_LOG(LOG_DETAIL, kLogSource, "%s not exsit", day);
        return 2;
    }
    if (createReadStatusIfNotExist(day) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "createReadStatusIfNotExist fail");
        return 3;
    }
    char statusPath[platform::kPathBufferSize];
    if (getStatusFileName(kLoaderReader, m_type, day, statusPath) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "getStatusFilePath fail");
        return 3;
    }
    FileStatus status;
    int rc = readFileStatus(statusPath, status);
    if (rc != 0) {
        // A missing status file is expected for a type never read and is not logged. Any other
        // read failure is logged. In both cases the reader starts from a default status.
        if (rc != kStatusMissing)
            RUN_LOG(LOG_ERROR, kLogSource, "readFileStatus fail %d, set to default and reload all", rc);
        status = FileStatus{};
    }
    // All three positions start equal, so the first save can only write a position past this one.
    m_status = m_previous = m_tmpFs = status;
    m_lastSavedRecordId = m_processedId = status.recordid;
    dropBlock();

    // On 2 or 3, a file left open is closed and the code passed on, so the caller sees a closed
    // reader.
    rc = openFile();
    if (rc != 0) {
        if (m_fp && closeFile() != 0) {
            RUN_LOG(LOG_ERROR, kLogSource, "close fail");
            return 3;
        }
        return rc;
    }
    // The size is taken once, at open. dateHaveMoreData compares the read offset against it.
    rc = setCurrentFileSize();
    if (rc != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "setCurrentFileSize fail %d", rc);
        return 3;
    }
    return 0;
}

// Opens the data file of the read position, or the first later one whose header is right when
// files with a wrong header lie in between, and seeks to the read offset (28 in a file reached
// by skipping). 2 when the file is not there or not readable yet.
int LoaderReader::openFile()
{
    // Starts at the status's file number. Suppose file 4 has a bad header and file 5 a good one:
    // the reader opens file 5 at the header's end. A missing file, an unopenable one or one with
    // an unfinished header gives 2, so it is retried later.
    bool skipped = false;
    for (uint32_t n = m_tmpFs.fileid;; ++n) {
        char path[platform::kPathBufferSize];
        if (!formatTypeDataFilePath(path, m_path.c_str(), n)) {
            RUN_LOG(LOG_ERROR, kLogSource, "snprintf fail");
            return 3;
        }
        if (!platform::fileExists(path))
            return 2;
        FILE* file = platform::openFile(path, "rb");
        if (!file) {
            // Skipping it would lose its records for good and shift every later record number;
            // the file is read once it can be opened.
            m_lastError = errno;
            RUN_LOG(LOG_ERROR, kLogSource, "open %s fail errno %d, try again later %c %d %d %d", path, m_lastError,
                    m_type, int(n), int(m_tmpFs.offset), int(m_tmpFs.recordid));
            return 2;
        }
        uint64_t size = 0;
        if (!platform::openFileSize(file, size)) {
            m_lastError = errno;
            RUN_LOG(LOG_ERROR, kLogSource, "stat fail, errno %d", m_lastError);
            fclose(file);
            return 3;
        }
        if (size < kFileHeaderSize) {
            // The writer has created the file but not finished its header.
            RUN_LOG(LOG_DETAIL, kLogSource, "%s header not complete, size %d", path, int(size));
            if (fclose(file) != 0) {
                m_lastError = errno;
                RUN_LOG(LOG_ERROR, kLogSource, "close fail");
                return 3;
            }
            return 2;
        }
        int rc = getFileHeader(file, m_tag);
        if (rc != 0) {
            if (fclose(file) != 0) {
                m_lastError = errno;
                RUN_LOG(LOG_ERROR, kLogSource, "close fail");
                return 3;
            }
            RUN_LOG(LOG_ERROR, kLogSource, "getFileHeader fail %d, try to jump to next file %d %s %c", rc, int(n + 1),
                    m_path.c_str(), m_type);
            // Stops at UINT32_MAX so n + 1 cannot wrap back to file 0.
            if (n == UINT32_MAX)
                return 2;
            skipped = true;
            continue;
        }
        m_fp = file;
        m_restSkipped = false;
        m_tmpFs.fileid = n;
        // A saved offset belongs to the file it was saved for. A file reached by skipping is read
        // from right after its header.
        if (skipped)
            m_tmpFs.offset = uint32_t(kFileHeaderSize);
        if (fseek(m_fp, long(m_tmpFs.offset), SEEK_SET) != 0) {
            m_lastError = errno;
            RUN_LOG(LOG_ERROR, kLogSource, "fseek fail errno %d %c %d %d %d", m_lastError, m_type, int(m_tmpFs.fileid),
                    int(m_tmpFs.offset), int(m_tmpFs.recordid));
            if (closeFile() != 0)
                RUN_LOG(LOG_ERROR, kLogSource, "close fail");
            return 3;
        }
        return 0;
    }
}

// With no file open, EBADF is recorded, since there is no errno from a failed call.
int LoaderReader::setCurrentFileSize()
{
    uint64_t size = 0;
    if (!m_fp || !platform::openFileSize(m_fp, size)) {
        m_lastError = m_fp ? errno : EBADF;
        RUN_LOG(LOG_ERROR, kLogSource, "stat fail, errno %d", m_lastError);
        RUN_LOG(LOG_ERROR, kLogSource, "getFileSize fail, errno %d", m_lastError);
        return 3;
    }
    m_curFileSize = size;
    return 0;
}

int LoaderReader::closeFile()
{
    // m_fp is cleared before fclose, so even a failing close leaves no handle that could be closed
    // twice.
    FILE* file = m_fp;
    m_fp = nullptr;
    m_restSkipped = false;
    dropBlock();
    if (file && fclose(file) != 0) {
        m_lastError = errno;
        RUN_LOG(LOG_ERROR, kLogSource, "fclose fail, errno %d", m_lastError);
        return 3;
    }
    return 0;
}

int LoaderReader::close()
{
    return closeFile();
}

// Only the in-memory positions go back to default. The status file on disk is not touched here.
// The log line shows the zeroed values.
void LoaderReader::resetFileStatus()
{
    if (m_fp && closeFile() != 0)
        RUN_LOG(LOG_ERROR, kLogSource, "close fail");
    dropBlock();
    m_status = m_previous = m_tmpFs = FileStatus{};
    m_lastSavedRecordId = 0;
    m_processedId = 0;
    RUN_LOG(LOG_INFO, kLogSource, "resetFileStatus %c %d %d %d", m_type, int(m_tmpFs.fileid), int(m_tmpFs.offset),
            int(m_tmpFs.recordid));
}

// Suppose m_previous is 100, m_status is 150 and m_tmpFs is 180. processedId 150 writes 150 and
// makes it the new m_previous. processedId 120 writes 100. processedId 90 writes nothing and
// returns 0. processedId 200 returns 3.
int LoaderReader::saveReadStatus(uint32_t processedId)
{
    if (processedId > m_tmpFs.recordid) {
        RUN_LOG(LOG_ERROR, kLogSource, "processedId %u, m_tmpFs.recordid %u %c ", processedId, m_tmpFs.recordid,
                m_type);
        return 3;
    }
    const bool committed = processedId == m_status.recordid;
    FileStatus toSave = committed ? m_status : m_previous;
    if (!committed && toSave.recordid > processedId) {
        // Records between processedId and that position have not reached the database: saving
        // it would mark them read and lose them after a restart.
        RUN_LOG(LOG_DETAIL, kLogSource, "processedId %u before previous recordid %u, do not save %s %c", processedId,
                toSave.recordid, m_path.c_str(), m_type);
        return 0;
    }
    if (committed)
        m_previous = m_status;
    // A position equal to the last one written is not written again and counts as success.
    if (toSave.recordid == m_lastSavedRecordId) {
        RUN_LOG(LOG_DETAIL, kLogSource, "record id not increase, do not save %s %c %d %d %d", m_path.c_str(), m_type,
                int(toSave.fileid), int(toSave.offset), int(toSave.recordid));
        return 0;
    }
    if (committed)
        RUN_LOG(LOG_INFO, kLogSource, "save max record id %d %d %c %d", int(processedId), int(toSave.recordid), m_type,
                int(toSave.fileid));

    char day[platform::kPathBufferSize];
    char statusPath[platform::kPathBufferSize];
    if (!dayDirectory(day) || !formatStatusFilePath(statusPath, day, kLoaderReader, m_type)) {
        RUN_LOG(LOG_ERROR, kLogSource, "SNPRINTF fail");
        return 3;
    }
    int rc = saveStatus(statusPath, toSave);
    if (rc != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "saveStatusFile fail %s %d", statusPath, rc);
        return 3;
    }
    // Only a save that reached the disk counts: a failed one is tried again on the next call.
    m_lastSavedRecordId = toSave.recordid;
    m_processedId = processedId;
    RUN_LOG(LOG_INFO, kLogSource, "save %s %c %d %d %d %d", statusPath, m_type, int(toSave.fileid), int(toSave.offset),
            int(toSave.recordid), int(processedId));
    return 0;
}

// Gives -1 when the next number would wrap or its path is too long, and otherwise 1 or 0 for
// whether that file exists.
int LoaderReader::nextFileExists()
{
    char path[platform::kPathBufferSize];
    if (m_tmpFs.fileid == UINT32_MAX || !formatTypeDataFilePath(path, m_path.c_str(), m_tmpFs.fileid + 1))
        return -1;
    return platform::fileExists(path) ? 1 : 0;
}

// Gives 1 for unread bytes in the buffered block or an offset below the size taken at open;
// neither counts once the rest of the file was skipped. Otherwise it checks for the file after
// m_status's file, and gives kPathTooLong when that number would wrap or its path is too long.
int LoaderReader::dateHaveMoreData()
{
    if (!m_restSkipped && m_blockLength > 0 && m_blockPos < m_blockLength)
        return 1;
    if (m_fp && !m_restSkipped && m_tmpFs.offset < m_curFileSize) {
        RUN_LOG(LOG_DETAIL, kLogSource, "dateHaveMoreData, oldOffset %d, m_curFileSize %d", int(m_tmpFs.offset),
                int(m_curFileSize));
        return 1;
    }
    char path[platform::kPathBufferSize];
    if (m_status.fileid == UINT32_MAX || !formatTypeDataFilePath(path, m_path.c_str(), m_status.fileid + 1)) {
        RUN_LOG(LOG_ERROR, kLogSource, "SNPRINTF fail");
        return kPathTooLong;
    }
    return platform::fileExists(path) ? 1 : 0;
}
