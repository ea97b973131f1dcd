/*
 * readBlockNoWait works through a fixed order of steps: it takes the position, checks the header
 * against the measured size, reads and validates the header, checks the sizes against the buffers,
 * checks the body against the measured size, reads the body and inflates it when compressed. The
 * first step that fails sets the status and returns, and later fields keep their defaults. frameAt
 * and payloadCrc then walk the decoded bytes left in buffers.raw.
 */
#include "common/logstore/log_block_reader.h"

#include <cerrno>
#include <zlib.h>

#include "common/logstore/crc.h"
#include "common/logstore/log_store_access.h"

using namespace logstore;

namespace {

bool currentPosition(FILE* file, BlockRead& out, uint64_t& position)
{
    long at = ftell(file);
    if (at < 0) {
        out.status = BlockReadStatus::PositionFailed;
        out.sysError = errno;
        return false;
    }
    position = uint64_t(at);
    return true;
}

}  // namespace

BlockRead readBlockNoWait(FILE* file, uint64_t measuredSize, const BlockBuffers& buffers)
{
    BlockRead out;
    uint64_t position = 0;
    if (!currentPosition(file, out, position))
        return out;
    out.headerOffset = position;
    // At offset 100 of a 120-byte file, the 32-byte header would end at 132, so the result is
    // NotYet before any read and the position stays at 100.
    if (measuredSize != kUnmeasuredSize && position + kBlockHeaderSize > measuredSize) {
        out.status = BlockReadStatus::NotYet;
        return out;
    }

    errno = 0;
    int rc = readBlockHeaderNoWait(out.header, file);
    if (rc != 0) {
        out.status = BlockReadStatus::HeaderFailed;
        out.code = rc;
        out.sysError = errno;
        return out;
    }
    const BlockHeader& h = out.header;
    // This is checked before the fread so that a body can never overrun either buffer, since
    // capacity may be smaller than the kMaxBlockSize bound the header was validated against.
    if (h.rawSize > buffers.capacity || h.blockSize > buffers.capacity) {
        out.status = BlockReadStatus::TooLarge;
        return out;
    }
    uint64_t bodyStart = out.headerOffset + kBlockHeaderSize;
    uint32_t bodySize = h.bodySize();
    if (measuredSize != kUnmeasuredSize && bodyStart + bodySize > measuredSize) {
        out.status = BlockReadStatus::NotYet;
        return out;
    }

    bool compressed = h.compress == kCompressedBlock;
    unsigned char* target = compressed ? buffers.compressed : buffers.raw;
    errno = 0;
    size_t nread = bodySize ? fread(target, 1, bodySize, file) : 0;
    out.endOffset = bodyStart + nread;
    if (nread < bodySize) {
        out.status = BlockReadStatus::BodyShort;
        out.sysError = errno;
        out.code = readNoWait(file);
        return out;
    }
    if (!compressed) {
        out.status = BlockReadStatus::Ok;
        out.rawLength = h.rawSize;
        return out;
    }

    uLongf produced = buffers.capacity;
    // produced enters as the room in raw and comes back as the bytes written. An inflation that
    // succeeds but yields a count other than rawSize is still rejected.
    int zrc = uncompress(buffers.raw, &produced, buffers.compressed, h.blockSize);
    out.inflatedLength = uint32_t(produced);
    if (zrc != Z_OK || produced != h.rawSize) {
        out.status = BlockReadStatus::InflateFailed;
        out.code = zrc;
        if (zrc != Z_OK)
            out.inflatedLength = 0;
        return out;
    }
    out.status = BlockReadStatus::Ok;
    out.rawLength = h.rawSize;
    return out;
}

FrameStatus frameAt(const unsigned char* block, uint32_t blockLength, uint32_t position, RecordFrame& frame)
{
    // The subtraction comes only after position is known to be within the block, so it cannot
    // wrap. A position equal to blockLength gives End.
    if (position > blockLength || blockLength - position < kRecordHeaderSize)
        return FrameStatus::End;
    frame.header = RecordHeader::decode(block + position);
    // The 64-bit sum keeps a huge stored length from wrapping back below blockLength.
    uint64_t payloadStart = uint64_t(position) + kRecordHeaderSize;
    if (payloadStart + frame.header.length > blockLength)
        return FrameStatus::Truncated;
    frame.payload = block + payloadStart;
    frame.next = uint32_t(payloadStart + frame.header.length);
    return FrameStatus::Ok;
}

uint32_t payloadCrc(const RecordFrame& frame)
{
    return sharedCrc().compute(frame.payload, frame.header.length);
}
