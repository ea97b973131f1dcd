#pragma once
// Encodes data file headers, blocks and records exactly as the log receiver lays them out, with
// optional damage so readers can be tested against every fault they must survive.
#include <cstdint>
#include <string>
#include <vector>

namespace lsw {

struct Record {
    uint32_t type = 0;
    std::string payload;
};

enum class BlockDamage {
    None,
    BadRecordCrc,    // the stored CRC of one record is wrong
    BadBlockHeader,  // the block header's type is out of range
    PayloadPastEnd,  // the last record's length runs past the end of the body
    RawSizeMismatch, // compressed block whose rawSize is larger than what it inflates to
};

const char* damageName(BlockDamage damage);

struct BlockSpec {
    uint32_t blockType = 0;  // index of the log type letter
    std::vector<Record> records;
    bool compressed = false;
    BlockDamage damage = BlockDamage::None;
    size_t damagedRecord = 0;  // which record gets a bad CRC (BadRecordCrc)
    std::string trailing;      // bytes after the last record, inside the body
};

// One record: 12-byte header (type, length, CRC-32 of the payload) and the payload.
std::string encodeRecord(uint32_t type, const std::string& payload);

// The decompressed body of a block: its records back to back, then spec.trailing.
std::string encodeBody(const BlockSpec& spec);

// Header and body as they go to disk. Fails (returns false) only when the body is larger than a
// block may be and no damage was asked for.
bool encodeBlock(const BlockSpec& spec, std::string& out, std::string& error);

// 28-byte file header with the given tag (at most 8 bytes used).
std::string encodeFileHeader(const std::string& tag);

}  // namespace lsw
