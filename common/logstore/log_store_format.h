#pragma once
// The log store's on-disk framing: the data file header, the block header and the record header,
// the names of the tree and the read-status files. The writer tools and both readers include this
// one header; nothing else spells these sizes or offsets. All integers are little-endian.
//
// The contract every writer of the store keeps (the receiver, lsgen, any writer a test uses):
// - Data files of a type are numbered from 0 without gaps; the writer only appends whole blocks
//   to the newest file, and once it has created file n + 1 it never appends to file n again.
//   A reader may meet a file whose header or last block is still being written.
// - Every record payload begins with three words. The first is the record number: numbers count
//   from 1 and restart for every device, day and log type (the bulk loader writes its own count
//   over it). The second identifies the device within its account: every record of one device
//   carries the same value and no two devices of an account share one, so that (record number,
//   second word) is unique in a day table of an account, whose key makes loading the same rows
//   again a no-op.
// - A block body may end with 1 to 11 spare bytes after its last record; a data file may hold
//   its header alone.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/logstore/byte_codec.h"

namespace logstore {

// Data file: a FileHeader, then blocks back to back. The first block begins right after it.
constexpr size_t kFileHeaderSize = 28;
constexpr uint32_t kFileHeaderFlag = 0xABCDABCD;
constexpr size_t kFileTagSize = 8;  // readers keep at most 7 characters: the eighth is forced to NUL

// Block: a BlockHeader, then blockSize bytes (compressed) or rawSize bytes (stored) of body.
constexpr size_t kBlockHeaderSize = 32;
// Both sizes of a block are bounded by this, inclusive. Readers' block buffers have this size.
constexpr uint32_t kMaxBlockSize = 0x200000;
constexpr uint32_t kBlockTypeCount = 7;  // block types 0..6, one per log type
constexpr uint32_t kStoredBlock = 0;
constexpr uint32_t kCompressedBlock = 1;

// Decompressed body: records, each a RecordHeader and `length` bytes of payload.
constexpr size_t kRecordHeaderSize = 12;

// The seven log types of the store, in the store's own order.
constexpr const char kLogTypes[] = "ATFQWIS";
constexpr size_t kLogTypeCount = 7;

// Tree names.
constexpr const char kLogDataDirectory[] = "log_data";
constexpr const char kDevicePrefix[] = "devid_";
constexpr uint32_t kFilesPerDir = 100;
constexpr const char kStatusDirectory[] = "read_status";
// A directory entry is a day when its name has 8 characters and its value is above this.
constexpr int kDayLowerBound = 20000101;
constexpr size_t kDayNameLength = 8;

// Read-status files: "<day>/read_status/<reader>_<letter>".
constexpr const char kLoaderReader[] = "loader";
constexpr const char kMidtableReader[] = "midtable";
constexpr size_t kStatusFileSize = 16;  // CRC-32 of the next 12 bytes, then fileid, offset, recordid
constexpr size_t kStatusBodySize = 12;

// Position used when a reader has no valid status file: file 0, right after its header.
constexpr uint32_t kDefaultFileId = 0;
constexpr uint32_t kDefaultOffset = uint32_t(kFileHeaderSize);
constexpr uint32_t kDefaultRecordId = 0;

// Index of a log type letter in kLogTypes, or -1.
inline int logTypeIndex(char letter)
{
    const char* p = letter ? std::strchr(kLogTypes, letter) : nullptr;
    return p ? int(p - kLogTypes) : -1;
}

}  // namespace logstore

struct FileHeader {
    uint32_t flag = 0;
    char tag[logstore::kFileTagSize] = {};  // as stored; not necessarily NUL-terminated
    unsigned char reserved[16] = {};

    static FileHeader decode(const void* bytes)
    {
        const unsigned char* b = static_cast<const unsigned char*>(bytes);
        FileHeader h;
        h.flag = decodeU32(b);
        std::memcpy(h.tag, b + 4, sizeof h.tag);
        std::memcpy(h.reserved, b + 12, sizeof h.reserved);
        return h;
    }
    void encode(void* bytes) const
    {
        unsigned char* b = static_cast<unsigned char*>(bytes);
        encodeU32(b, flag);
        std::memcpy(b + 4, tag, sizeof tag);
        std::memcpy(b + 12, reserved, sizeof reserved);
    }
};

struct BlockHeader {
    uint32_t type = 0;
    uint32_t blockSize = 0;  // compressed body size
    uint32_t rawSize = 0;    // decompressed body size
    uint32_t compress = 0;   // kStoredBlock or kCompressedBlock
    unsigned char reserved[16] = {};

    // Bytes of body that follow the header on disk.
    uint32_t bodySize() const { return compress == logstore::kCompressedBlock ? blockSize : rawSize; }

    static BlockHeader decode(const void* bytes)
    {
        const unsigned char* b = static_cast<const unsigned char*>(bytes);
        BlockHeader h;
        h.type = decodeU32(b);
        h.blockSize = decodeU32(b + 4);
        h.rawSize = decodeU32(b + 8);
        h.compress = decodeU32(b + 12);
        std::memcpy(h.reserved, b + 16, sizeof h.reserved);
        return h;
    }
    void encode(void* bytes) const
    {
        unsigned char* b = static_cast<unsigned char*>(bytes);
        encodeU32(b, type);
        encodeU32(b + 4, blockSize);
        encodeU32(b + 8, rawSize);
        encodeU32(b + 12, compress);
        std::memcpy(b + 16, reserved, sizeof reserved);
    }
};

struct RecordHeader {
    uint32_t type = 0;
    uint32_t length = 0;  // payload bytes after the header
    uint32_t crc = 0;     // CRC-32 of the payload

    static RecordHeader decode(const void* bytes)
    {
        const unsigned char* b = static_cast<const unsigned char*>(bytes);
        return RecordHeader{decodeU32(b), decodeU32(b + 4), decodeU32(b + 8)};
    }
    void encode(void* bytes) const
    {
        unsigned char* b = static_cast<unsigned char*>(bytes);
        encodeU32(b, type);
        encodeU32(b + 4, length);
        encodeU32(b + 8, crc);
    }
};
