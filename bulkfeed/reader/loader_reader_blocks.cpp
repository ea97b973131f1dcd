// LoaderReader: reading blocks, handing out and numbering their records, moving to the next file.
#include <cerrno>
#include <cstring>

#include "bulkfeed/reader/loader_reader.h"
#include "common/logstore/byte_codec.h"
#include "common/logstore/log_block_reader.h"
#include "common/logstore/record_layout.h"
#include "common/logstore/result_codes.h"
#include "common/logstore/store_paths.h"
#include "common/platform/file.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

namespace {
const char* const kLogSource = "loaderreader";

// How often one call measures a growing file again before it leaves the rest for the next call.
constexpr int kMaxMeasuresPerCall = 64;
}  // namespace

using namespace logstore;

int LoaderReader::readHistory(unsigned char* buffer, uint32_t* length)
{
    if (!buffer || !length || !m_raw || !m_compressed || m_path.empty()) {
        RUN_LOG(LOG_ERROR, kLogSource, "param invalid");
        return 3;
    }
    m_lastError = 0;
    std::memset(buffer, 0, m_bufferSize);
    *length = 0;
    if (!m_fp) {
        // After resetFileStatus, or when the next file could not be opened yet.
        int rc = openFile();
        if (rc != 0)
            return rc;
        if (setCurrentFileSize() != 0) {
            RUN_LOG(LOG_ERROR, kLogSource, "setHistoryEndPos fail %c %d %d %d", m_type, int(m_tmpFs.fileid),
                    int(m_tmpFs.offset), int(m_tmpFs.recordid));
            return 3;
        }
    }

    // Once a file showed damage nothing more of it is read, so the records after the damage
    // never take numbers that the next file's records take when the rest is skipped.
    Step step = m_restSkipped ? kStepDamaged : readHistoryInside(buffer, *length);
    for (int measures = 0;;) {
        if (step == kStepDone)
            return 0;
        if (step == kStepFailed)
            RUN_LOG(LOG_ERROR, kLogSource, "readHistoryInside fail %c %d %d %d", m_type, int(m_tmpFs.fileid),
                    int(m_tmpFs.offset), int(m_tmpFs.recordid));
        if (step == kStepFailed || step == kStepDamaged)
            m_restSkipped = true;
        if (step == kStepNotYet) {
            // Look for the next file first and measure this one after: whatever the writer put
            // here before it started the next file is then inside the new size.
            int next = nextFileExists();
            uint64_t measured = m_curFileSize;
            if (setCurrentFileSize() != 0) {
                RUN_LOG(LOG_ERROR, kLogSource, "setHistoryEndPos fail %c %d %d %d", m_type, int(m_tmpFs.fileid),
                        int(m_tmpFs.offset), int(m_tmpFs.recordid));
                return 3;
            }
            if (m_curFileSize > measured && ++measures <= kMaxMeasuresPerCall) {
                step = readHistoryInside(buffer, *length);
                continue;
            }
            // A file still growing is never left for the next one; the next call goes on.
            if (next != 1 || m_curFileSize > measured) {
                RUN_LOG(LOG_DETAIL, kLogSource, "no more data %c %d %d %d", m_type, int(m_tmpFs.fileid),
                        int(m_tmpFs.offset), int(m_tmpFs.recordid));
                return 2;
            }
        }
        int rc = jumpToNextFile();
        if (rc == 3) {
            RUN_LOG(LOG_ERROR, kLogSource, "jumpToNextFile fail %c %d %d %d", m_type, int(m_tmpFs.fileid),
                    int(m_tmpFs.offset), int(m_tmpFs.recordid));
            return 3;
        }
        if (rc == 2) {
            RUN_LOG(LOG_DETAIL, kLogSource, "no more data %c %d %d %d", m_type, int(m_tmpFs.fileid),
                    int(m_tmpFs.offset), int(m_tmpFs.recordid));
            return 2;
        }
        if (setCurrentFileSize() != 0) {
            RUN_LOG(LOG_ERROR, kLogSource, "setHistoryEndPos fail %c %d %d %d", m_type, int(m_tmpFs.fileid),
                    int(m_tmpFs.offset), int(m_tmpFs.recordid));
            return 3;
        }
        measures = 0;
        step = readHistoryInside(buffer, *length);
    }
}

LoaderReader::Step LoaderReader::readHistoryInside(unsigned char* buffer, uint32_t& length)
{
    if (m_blockPos >= m_blockLength) {
        Step step = readBlock();
        if (step != kStepDone)
            return step;
    }
    int rc = fillRecord(buffer, length);
    if (rc == -1) {
        RUN_LOG(LOG_ERROR, kLogSource, "fillRecord fail %c %d %d %d", m_type, int(m_tmpFs.fileid), int(m_tmpFs.offset),
                int(m_tmpFs.recordid));
        return kStepDamaged;
    }
    if (rc == 1) {
        m_previous = m_status;
        m_status = m_tmpFs;
        dropBlock();
    }
    return kStepDone;
}

// Reads the block that begins at the read offset into the raw buffer.
LoaderReader::Step LoaderReader::readBlock()
{
    // Every block read starts from the read offset, so a header read earlier (a block whose
    // body was not complete, an invalid header) never shifts what is read next.
    if (fseek(m_fp, long(m_tmpFs.offset), SEEK_SET) != 0) {
        m_lastError = errno;
        RUN_LOG(LOG_ERROR, kLogSource, "fseek fail errno %d %c %d %d %d", m_lastError, m_type, int(m_tmpFs.fileid),
                int(m_tmpFs.offset), int(m_tmpFs.recordid));
        return kStepFailed;
    }
    BlockBuffers buffers{m_compressed, m_raw, m_bufferSize};
    BlockRead block = readBlockNoWait(m_fp, m_curFileSize, buffers);
    switch (block.status) {
    case BlockReadStatus::Ok:
        m_tmpFs.offset = uint32_t(block.endOffset);
        m_blockLength = block.rawLength;
        m_blockPos = 0;
        return kStepDone;
    case BlockReadStatus::NotYet:
        return kStepNotYet;
    case BlockReadStatus::PositionFailed:
        m_lastError = block.sysError;
        RUN_LOG(LOG_ERROR, kLogSource, "ftell fail, errno %d", m_lastError);
        return kStepFailed;
    case BlockReadStatus::HeaderFailed:
        m_lastError = block.sysError;
        RUN_LOG(LOG_ERROR, kLogSource, "readBlockHeaderNoWait fail, %c %d %d %d errno %d ret %d", m_type,
                int(m_tmpFs.fileid), int(m_tmpFs.offset), int(m_tmpFs.recordid), m_lastError, block.code);
        return block.code == kBadBlockHeader ? kStepDamaged : kStepFailed;
    case BlockReadStatus::TooLarge:
        RUN_LOG(LOG_ERROR, kLogSource, "buff error buffSize:%d, rawSize:%d, blockSize:%d %c %d %d %d",
                int(m_bufferSize), int(block.header.rawSize), int(block.header.blockSize), m_type,
                int(m_tmpFs.fileid), int(m_tmpFs.offset), int(m_tmpFs.recordid));
        return kStepDamaged;
    case BlockReadStatus::BodyShort:
        m_lastError = block.sysError;
        RUN_LOG(LOG_ERROR, kLogSource, "readNoWait fail, errno %d %c %d %d %d", m_lastError, m_type,
                int(m_tmpFs.fileid), int(m_tmpFs.offset), int(m_tmpFs.recordid));
        return kStepFailed;
    case BlockReadStatus::InflateFailed:
        m_tmpFs.offset = uint32_t(block.endOffset);
        RUN_LOG(LOG_ERROR, kLogSource, "uncompress fail, ret %d, rawSize %u, unLen %u", block.code,
                block.header.rawSize, block.inflatedLength);
        return kStepDamaged;
    }
    return kStepFailed;
}

int LoaderReader::fillRecord(unsigned char* buffer, uint32_t& length)
{
    for (;;) {
        RecordFrame frame;
        FrameStatus status = frameAt(m_raw, m_blockLength, m_blockPos, frame);
        if (status == FrameStatus::End)
            return 1;
        if (status == FrameStatus::Truncated) {
            RUN_LOG(LOG_ERROR, kLogSource, "find no udp packet!!!");
            return -1;
        }
        if (!crcMatches(frame)) {
            RUN_LOG(LOG_ERROR, kLogSource, "crc not match %u %u", payloadCrc(frame), frame.header.crc);
            return -1;
        }
        const uint32_t recordLength = frame.header.length;
        if (uint64_t(length) + recordLength + kEntryHeaderSize > m_bufferSize)
            return 0;
        if (m_type == 'A') {
            layout::ActionView action(layout::PayloadView(frame.payload, recordLength));
            if (!action.hasHeader()) {
                RUN_LOG(LOG_ERROR, kLogSource, "action record too short %u, skip this record", recordLength);
                m_blockPos = frame.next;
                continue;
            }
            int32_t result = action.netAction();
            if (result != 2 && result != 3 && result != 4) {
                RUN_LOG(LOG_ERROR, kLogSource, "net action invalid %d, skip this record", result);
                m_blockPos = frame.next;
                continue;
            }
        }
        unsigned char* entry = buffer + length;
        encodeU32(entry, frame.header.type);
        encodeU32(entry + 4, recordLength);
        std::memcpy(entry + kEntryHeaderSize, frame.payload, recordLength);
        ++m_tmpFs.recordid;
        // A payload too short to hold a number keeps its bytes; its record still counts.
        if (isNumberedType(frame.header.type) && recordLength >= 4)
            encodeU32(entry + kEntryHeaderSize, m_tmpFs.recordid);
        length += kEntryHeaderSize + recordLength;
        m_blockPos = frame.next;
    }
}

// Moves the read position to the start of the next file once that file exists. 2 (nothing
// changed, the current file stays open) when it does not exist yet.
int LoaderReader::jumpToNextFile()
{
    int next = nextFileExists();
    if (next < 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "snprintf fail, errno %d", errno);
        return 3;
    }
    if (next == 0)
        return 2;
    if (closeFile() != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "close fail");
        return 3;
    }
    m_tmpFs.fileid += 1;
    m_tmpFs.offset = uint32_t(kFileHeaderSize);
    int rc = openFile();
    if (rc == 3) {
        RUN_LOG(LOG_ERROR, kLogSource, "openFile fail");
        return 3;
    }
    return rc;
}
