#pragma once
// Reading one block of a data file without waiting for the writer, and walking the records of a
// decoded block. Both readers build on these; neither function logs a verdict of its own beyond
// what readBlockHeaderNoWait logs, so each reader reports damage in its own words.
#include <cstdint>
#include <cstdio>

#include "common/logstore/log_store_format.h"

enum class BlockReadStatus {
    Ok,              // header valid, body read and inflated to exactly rawSize bytes
    NotYet,          // the measured file size does not hold the whole block yet: nothing read
                     // beyond what was checked, no more data for now
    PositionFailed,  // the file position could not be taken (sysError)
    HeaderFailed,    // readBlockHeaderNoWait failed: code is its result (kEndOfData included)
    TooLarge,        // a size of a valid header exceeds the buffers' capacity
    BodyShort,       // the body came back short: code is readNoWait's result
    InflateFailed,   // zlib failed (code is its result) or inflated to inflatedLength != rawSize
};

// Buffers lent by the reader's owner; both of `capacity` bytes.
struct BlockBuffers {
    unsigned char* compressed = nullptr;
    unsigned char* raw = nullptr;
    uint32_t capacity = logstore::kMaxBlockSize;
};

struct BlockRead {
    BlockReadStatus status = BlockReadStatus::NotYet;
    int code = 0;
    int sysError = 0;            // errno of the failed file operation, 0 if none
    BlockHeader header;          // valid from HeaderFailed on (zero before)
    uint64_t headerOffset = 0;   // file position where the block began
    uint64_t endOffset = 0;      // file position after the body (Ok, BodyShort, InflateFailed)
    uint32_t inflatedLength = 0; // bytes zlib produced (InflateFailed with code Z_OK)
    uint32_t rawLength = 0;      // decoded bytes in the raw buffer (Ok)
};

// Passed as measuredSize when the reader does not bound its reads by a measured size; it then
// relies on short reads alone.
constexpr uint64_t kUnmeasuredSize = UINT64_MAX;

// Reads the block at the file's current position into buffers.raw. With a measured size, the
// header must lie within it (else NotYet, file position unchanged) and so must the body (else
// NotYet, file position right after the header). The body of a compressed block is read into
// buffers.compressed and inflated with zlib's one-shot uncompress.
BlockRead readBlockNoWait(FILE* file, uint64_t measuredSize, const BlockBuffers& buffers);

// Record framing inside a decoded block.
enum class FrameStatus {
    Ok,         // frame describes a whole record
    End,        // fewer than 12 bytes left: the block is used up (trailing bytes are ignored)
    Truncated,  // the header fits but the payload runs past the end of the block: corrupt
};

struct RecordFrame {
    RecordHeader header;
    const unsigned char* payload = nullptr;  // header.length bytes (Ok only)
    uint32_t next = 0;                       // position of the following record (Ok only)
};

// The record at position of a block of blockLength bytes. Does not check the CRC.
FrameStatus frameAt(const unsigned char* block, uint32_t blockLength, uint32_t position, RecordFrame& frame);

// CRC-32 of the frame's payload, and whether it equals the stored one.
uint32_t payloadCrc(const RecordFrame& frame);
inline bool crcMatches(const RecordFrame& frame) { return payloadCrc(frame) == frame.header.crc; }
