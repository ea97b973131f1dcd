/*
 * Produces the on-disk bytes of the log store. encodeRecord frames one payload, encodeBody joins a
 * block's records and applies record-level damage, and encodeBlock adds the block header, optional
 * zlib compression and block-level damage. damageName gives the same strings the manifest uses as
 * block states.
 */
#include "tools/logstore_writer/block_encoder.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

#include "common/logstore/crc.h"
#include "common/logstore/log_store_format.h"

namespace lsw {

const char* damageName(BlockDamage damage)
{
    switch (damage) {
    case BlockDamage::None: return "ok";
    case BlockDamage::BadRecordCrc: return "badcrc";
    case BlockDamage::BadBlockHeader: return "badheader";
    case BlockDamage::PayloadPastEnd: return "pastend";
    case BlockDamage::RawSizeMismatch: return "rawsize";
    }
    return "?";
}

std::string encodeRecord(uint32_t type, const std::string& payload)
{
    std::string bytes(logstore::kRecordHeaderSize, '\0');
    RecordHeader header{type, uint32_t(payload.size()), sharedCrc().compute(payload.data(), payload.size())};
    header.encode(bytes.data());
    return bytes + payload;
}

std::string encodeBody(const BlockSpec& spec)
{
    std::string body;
    for (size_t i = 0; i < spec.records.size(); ++i) {
        std::string rec = encodeRecord(spec.records[i].type, spec.records[i].payload);
        // Offset 8 holds the CRC, and XOR with a nonzero constant always changes it. A
        // damagedRecord at or past the record count damages nothing.
        if (spec.damage == BlockDamage::BadRecordCrc && i == spec.damagedRecord)
            encodeU32(rec.data() + 8, decodeU32(rec.data() + 8) ^ 0x5A5A5A5Au);
        // Offset 4 holds the length, raised by 16 plus the trailing size: a 100-byte payload with
        // 3 trailing bytes declares 119 while only 103 bytes follow its header.
        if (spec.damage == BlockDamage::PayloadPastEnd && i + 1 == spec.records.size())
            encodeU32(rec.data() + 4, decodeU32(rec.data() + 4) + 16 + uint32_t(spec.trailing.size()));
        body += rec;
    }
    body += spec.trailing;
    return body;
}

bool encodeBlock(const BlockSpec& spec, std::string& out, std::string& error)
{
    std::string body = encodeBody(spec);
    // Damaged blocks skip this limit, so they may be larger than kMaxBlockSize.
    if (body.size() > logstore::kMaxBlockSize && spec.damage == BlockDamage::None) {
        error = "block body of " + std::to_string(body.size()) + " bytes exceeds the block size limit";
        return false;
    }
    BlockHeader header;
    header.type = spec.damage == BlockDamage::BadBlockHeader ? logstore::kBlockTypeCount + 2 : spec.blockType;
    header.rawSize = uint32_t(body.size());
    std::string stored;
    // RawSizeMismatch forces compression even when spec.compressed is false, because the fault
    // only exists for compressed blocks.
    if (spec.compressed || spec.damage == BlockDamage::RawSizeMismatch) {
        uLongf len = compressBound(uLong(body.size()));
        stored.resize(len);
        int rc = compress2(reinterpret_cast<Bytef*>(stored.data()), &len,
                           reinterpret_cast<const Bytef*>(body.data()), uLong(body.size()), Z_DEFAULT_COMPRESSION);
        if (rc != Z_OK) {
            error = "zlib compress failed: " + std::to_string(rc);
            return false;
        }
        // compress2 writes back the length it actually used, which is at most compressBound.
        stored.resize(len);
        header.compress = logstore::kCompressedBlock;
        header.blockSize = uint32_t(stored.size());
        // rawSize then claims 7 bytes more than the block inflates to.
        if (spec.damage == BlockDamage::RawSizeMismatch)
            header.rawSize += 7;
    } else {
        stored = std::move(body);
        header.compress = logstore::kStoredBlock;
        header.blockSize = header.rawSize;
    }
    out.assign(logstore::kBlockHeaderSize, '\0');
    header.encode(out.data());
    out += stored;
    return true;
}

std::string encodeFileHeader(const std::string& tag)
{
    FileHeader header;
    header.flag = logstore::kFileHeaderFlag;
    std::memcpy(header.tag, tag.data(), std::min(tag.size(), sizeof header.tag));
    std::string bytes(logstore::kFileHeaderSize, '\0');
    header.encode(bytes.data());
    return bytes;
}

}  // namespace lsw
