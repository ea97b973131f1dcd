#include "condenser/mid_table_reader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/logstore/byte_codec.h"
#include "common/logstore/file_status.h"
#include "common/logstore/log_block_reader.h"
#include "common/logstore/log_store_access.h"
#include "common/logstore/log_store_settings.h"
#include "common/logstore/store_paths.h"
#include "common/platform/file.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

using namespace logstore;

// A record of a block always fits an empty record buffer, so a read that hands over nothing has
// reached the end.
static_assert(uint64_t(kMaxBlockSize) + 8 <= CMidtableReader::kRecordBufferSize);

CMidtableReader::CMidtableReader(std::string devicePath, char type, unsigned char* compressedBuffer,
                                 unsigned char* rawBuffer)
    : m_devicePath(std::move(devicePath)), m_type(type), m_compressed(compressedBuffer), m_raw(rawBuffer)
{
}

CMidtableReader::~CMidtableReader()
{
    if (m_fp)
        fclose(m_fp);
    if (m_ownsBuffers) {
        free(m_compressed);
        free(m_raw);
    }
}

int CMidtableReader::Init()
{
    if ((m_compressed == nullptr) != (m_raw == nullptr)) {
        runLog().log(LOG_ERROR, "param is not correct");
        return kInvalidArgument;
    }
    if (m_compressed)
        return 0;
    const uint32_t size = kMaxBlockSize;
    m_compressed = static_cast<unsigned char*>(malloc(size));
    m_raw = static_cast<unsigned char*>(malloc(size));
    if (!m_compressed || !m_raw) {
        runLog().log(LOG_ERROR, "malloc memory failed");
        free(m_compressed);
        free(m_raw);
        m_compressed = m_raw = nullptr;
        return kNoMemory;
    }
    m_ownsBuffers = true;
    return 0;
}

void CMidtableReader::ResetPosition()
{
    m_pos = 0;
    m_offset = 0;
    m_recordId = 0;
    m_blockHeader = BlockHeader{};
    m_fileId = -1;
}

void CMidtableReader::SwitchDay(int day)
{
    if (m_day == day)
        return;
    m_day = day;
    CloseFile();
    ResetPosition();
}

bool CMidtableReader::DataFilePath(int n, char* buf)
{
    char day[platform::kPathBufferSize];
    if (!formatDayDirectory(day, m_devicePath.c_str(), m_day) || !formatDataFilePath(buf, day, m_type, uint32_t(n))) {
        runLog().log(LOG_ERROR, "_snprintf fail");
        return false;
    }
    return true;
}

bool CMidtableReader::StatusFilePath(char* buf)
{
    char day[platform::kPathBufferSize];
    if (!formatDayDirectory(day, m_devicePath.c_str(), m_day) || !formatStatusFilePath(buf, day, kMidtableReader, m_type)) {
        runLog().log(LOG_ERROR, "_snprintf fail");
        return false;
    }
    return true;
}

bool CMidtableReader::DayDirectory(char* buf)
{
    if (!formatDayDirectory(buf, m_devicePath.c_str(), m_day)) {
        runLog().log(LOG_ERROR, "_snprintf fail");
        return false;
    }
    return true;
}

int CMidtableReader::FileExists(int n)
{
    if (n < 0) {
        runLog().log(LOG_ERROR, "param invalid %d", n);
        return kInvalidArgument;
    }
    char path[platform::kPathBufferSize];
    if (!DataFilePath(n, path))
        return kPathTooLong;
    return platform::fileExists(path) ? 0 : kEndOfData;
}

int CMidtableReader::GetLastFileId(int& n)
{
    if (m_fileId != -1) {
        n = m_fileId;
        return 0;
    }
    char path[platform::kPathBufferSize];
    if (!StatusFilePath(path))
        return kPathTooLong;
    n = -1;
    if (!platform::fileExists(path))
        return 0;
    FileStatus status;
    if (readFileStatus(path, status) != 0) {
        runLog().log(LOG_ERROR, "%s is broken, will recreate", path);
        return 0;
    }
    // A saved "nothing yet" reads back as 0xFFFFFFFF. A file id that could not be followed by
    // another (the walker counts on from it) counts as broken like a bad CRC does.
    if (status.fileid == UINT32_MAX)
        return 0;
    if (status.fileid >= uint32_t(INT_MAX)) {
        runLog().log(LOG_ERROR, "%s is broken, will recreate", path);
        return 0;
    }
    n = int(status.fileid);
    return 0;
}

int CMidtableReader::GetLastModifiedTime(int n, time_t& mtime)
{
    char path[platform::kPathBufferSize];
    if (!DataFilePath(n, path))
        return kPathTooLong;
    errno = 0;
    if (!platform::modificationTime(path, mtime)) {
        runLog().log(LOG_ERROR, "stat %s fail, errno:%d", path, errno);
        return kStatFailed;
    }
    return 0;
}

bool CMidtableReader::IsOldEnough(time_t mtime, time_t now, int32_t maxFileLife)
{
    return int64_t(now) - int64_t(mtime) > int64_t(maxFileLife);
}

bool CMidtableReader::IsFileReady(int n, time_t mtime, time_t now)
{
    if (n < INT_MAX && FileExists(n + 1) == 0)
        return true;
    return IsOldEnough(mtime, now, logStoreSettings().maxFileLife);
}

int CMidtableReader::CheckOpenable(int n)
{
    char path[platform::kPathBufferSize];
    if (!DataFilePath(n, path))
        return kPathTooLong;
    FILE* file = platform::openFile(path, "rb");
    if (!file) {
        runLog().log(LOG_ERROR, "open %s fail", path);
        return kOpenFailed;
    }
    fclose(file);
    return 0;
}

int CMidtableReader::OpenFile(int n)
{
    if (n < 0) {
        runLog().log(LOG_ERROR, "param invalid %d", n);
        return kInvalidArgument;
    }
    char path[platform::kPathBufferSize];
    if (!DataFilePath(n, path))
        return kPathTooLong;
    m_fileId = n;
    CloseFile();
    m_fp = platform::openFile(path, "rb");
    if (!m_fp) {
        runLog().log(LOG_ERROR, "open %s fail", path);
        return kOpenFailed;
    }
    int rc = getFileHeader(m_fp, nullptr);
    m_blockHeader = BlockHeader{};
    m_pos = 0;
    return rc;
}

// Reads the next block of the open file into the raw buffer. 0, kEndOfData when no further block
// is there, or the code of the failure (logged).
int CMidtableReader::ReadBlock()
{
    if (!m_fp) {
        // Unreachable from the day walkers, which take up a file only after opening it worked.
        // Reporting it (instead of ending the process) lets a caller that reads without an open
        // file see a failure rather than an end of data, so the file is not counted as done.
        runLog().log(LOG_ERROR, "m_fp NULL!\n");
        return kOpenFailed;
    }
    BlockBuffers buffers;
    buffers.compressed = m_compressed;
    buffers.raw = m_raw;
    buffers.capacity = kMaxBlockSize;
    BlockRead block = readBlockNoWait(m_fp, kUnmeasuredSize, buffers);
    switch (block.status) {
    case BlockReadStatus::Ok:
        m_blockHeader = block.header;
        return 0;
    case BlockReadStatus::HeaderFailed:
        if (block.code == kEndOfData) {
            ReportCutTail(block.headerOffset);
            return kEndOfData;
        }
        runLog().log(LOG_ERROR, "readBlockHeaderNoWait fail %d", block.code);
        return block.code;
    case BlockReadStatus::PositionFailed:
    case BlockReadStatus::TooLarge:
    case BlockReadStatus::NotYet:
        // Only possible with buffers smaller than a valid block: treat the header as invalid.
        runLog().log(LOG_ERROR, "readBlockHeaderNoWait fail %d", kBadBlockHeader);
        return kBadBlockHeader;
    case BlockReadStatus::BodyShort:
        // The block counts as used up.
        m_blockHeader = block.header;
        m_pos = m_blockHeader.rawSize;
        runLog().log(LOG_DETAIL, "read wait read error %d set m_pos 0", block.code);
        if (block.code == kEndOfData)
            ReportCutTail(block.headerOffset);
        return block.code;
    case BlockReadStatus::InflateFailed:
        m_blockHeader = block.header;
        m_pos = m_blockHeader.rawSize;
        if (block.code != 0) {
            runLog().log(LOG_ERROR, "uncompress fail %d", block.code);
        } else {
            runLog().log(LOG_ERROR, "uncompress fail, size not match %d %d", int(block.inflatedLength),
                         int(block.header.rawSize));
        }
        return kInflateFailed;
    }
    return kBadBlockHeader;
}

// The builder reads only finished files: bytes after the last whole block are the start of a
// block that was never completed (a full disk, a writer killed mid-block). Its records are lost;
// say where and how much.
void CMidtableReader::ReportCutTail(uint64_t blockOffset)
{
    uint64_t size = 0;
    if (!platform::openFileSize(m_fp, size) || size <= blockOffset)
        return;
    char path[platform::kPathBufferSize];
    if (!DataFilePath(m_fileId, path))
        return;
    runLog().log(LOG_ERROR, "%s: incomplete last block at offset %llu, %llu bytes skipped", path,
                 static_cast<unsigned long long>(blockOffset), static_cast<unsigned long long>(size - blockOffset));
}

// 1 when the block is used up, 0 when the record buffer is full (the record in hand stays for
// the next call), -1 for a damaged record.
int CMidtableReader::CopyFrames(unsigned char* buffer, uint32_t& bytes)
{
    for (;;) {
        RecordFrame frame;
        FrameStatus status = frameAt(m_raw, m_blockHeader.rawSize, m_pos, frame);
        if (status == FrameStatus::End) {
            // Up to 11 spare bytes may follow the last record; they belong to no record.
            m_pos = m_blockHeader.rawSize;
            return 1;
        }
        if (status == FrameStatus::Truncated) {
            runLog().log(LOG_ERROR, "have frame header but no content");
            return -1;
        }
        const uint32_t length = frame.header.length;
        if (uint64_t(bytes) + length + 8 > kRecordBufferSize)
            return 0;
        if (!crcMatches(frame)) {
            runLog().log(LOG_ERROR, "crc not match");
            return -1;
        }
        encodeU32(buffer + bytes, length);
        std::memcpy(buffer + bytes + 4, frame.payload, length);
        bytes += 4 + length;
        m_pos = frame.next;
    }
}

// Damage inside a file ends the file as its end would. Reading without an open file is the
// caller's fault, not the file's: that stays a failure, so the file is not taken as done.
int CMidtableReader::ReadFailureResult(int rc) const
{
    return rc == kOpenFailed && !m_fp ? kOpenFailed : kEndOfData;
}

int CMidtableReader::ReadRecords(unsigned char* buffer, uint32_t& bytes)
{
    bytes = 0;
    if (!buffer) {
        runLog().log(LOG_ERROR, "param is not correct");
        return kInvalidArgument;
    }
    std::memset(buffer, 0, kRecordBufferSize);
    // Every pass either copies records, uses up a block (and the next read moves the file on)
    // or ends: a call never returns 0 without handing over records.
    for (;;) {
        if (m_pos >= m_blockHeader.rawSize) {
            int rc = ReadBlock();
            if (rc == kEndOfData)
                return bytes ? 0 : kEndOfData;
            if (rc != 0) {
                runLog().log(LOG_ERROR, "readData error %d", rc);
                return ReadFailureResult(rc);
            }
            m_pos = 0;
        }
        int rc = CopyFrames(buffer, bytes);
        if (rc == -1) {
            runLog().log(LOG_ERROR, "fillPath fail %d", rc);
            return kEndOfData;
        }
        if (rc == 0)
            return 0;
    }
}

void CMidtableReader::CloseFile()
{
    if (m_fp) {
        fclose(m_fp);
        m_fp = nullptr;
    }
}

void CMidtableReader::CloseReader()
{
    CloseFile();
    ResetPosition();
}

int CMidtableReader::SavePos(int n)
{
    char path[platform::kPathBufferSize];
    char dayDirectory[platform::kPathBufferSize];
    if (!StatusFilePath(path) || !DayDirectory(dayDirectory))
        return kPathTooLong;
    int rc = createReadStatusIfNotExist(dayDirectory);
    if (rc != 0) {
        runLog().log(LOG_ERROR, "createReadStatusIfNotExist %s fail", dayDirectory);
        return rc;
    }
    FileStatus status;
    if (n == -1) {
        status.fileid = uint32_t(m_fileId);
        status.offset = m_offset;
        status.recordid = m_recordId;
    } else {
        status.fileid = uint32_t(n);
        status.offset = 0;
        status.recordid = 0;
    }
    rc = saveStatus(path, status);
    if (rc != 0) {
        runLog().log(LOG_ERROR, "saveStatusFile %s fail", path);
        return rc;
    }
    // The saved file is the last one summarised, whether or not it was opened (a file whose
    // kinds were all converted already is saved without being read).
    if (n != -1)
        m_fileId = n;
    return 0;
}
