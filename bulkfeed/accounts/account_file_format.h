#pragma once
// The account file "config/syncaccount.dat", written by another component and read by the
// loader: a 16-byte header (magic, record count, version, reserved; little-endian) and fixed-size
// records back to back. The magic and the version decide the record size. The loader only needs
// each record's account name; every other byte belongs to the writer and is carried through.
//
// Record layouts, oldest first. Each older layout is the beginning of the next one: a 320- or
// 984-byte record is the first bytes of a 1630-byte one, a 1630-byte record the first bytes of a
// 5094-byte one. The 5094-byte layout differs from the current 5222-byte one in its fourteen
// named entries (84 bytes there, 88 now) and in where its trailing block lies.
#include <cstddef>
#include <cstdint>

namespace accountfile {

constexpr size_t kHeaderSize = 16;

constexpr uint32_t kMagic4096 = 0x26581946;
constexpr uint32_t kMagic8192 = 0x46195826;
constexpr uint32_t kMagic12288 = 0x65610639;
constexpr uint32_t kMagicCurrent = 0x89156984;  // its header carries the version

constexpr uint32_t kVersion4096 = 0x1000;
constexpr uint32_t kVersion8192 = 0x2000;
constexpr uint32_t kVersion12288 = 0x3000;
constexpr uint32_t kVersion12800 = 0x3200;
constexpr uint32_t kVersionCurrent = 0x3300;  // 13056

constexpr uint32_t kRecordSize4096 = 320;
constexpr uint32_t kRecordSize8192 = 984;
constexpr uint32_t kRecordSize12288 = 1630;
constexpr uint32_t kRecordSize12800 = 5094;
constexpr uint32_t kRecordSize = 5222;  // current

// The account name: NUL-terminated text, at the same place in every layout.
constexpr uint32_t kNameOffset = 40;
constexpr uint32_t kNameWidth = 32;

// Fields of the 5094- and 5222-byte layouts that the conversion touches.
constexpr uint32_t kFixedPartSize = 166;     // bytes 0..165 are carried over as they are
constexpr uint32_t kLayoutMarkOffset = 124;  // u16: 2 in records converted from 5094 bytes
constexpr uint32_t kLayoutMarkConverted = 2;
constexpr uint32_t kMarkNextOffset = 126;    // u16: 0 after conversion
constexpr uint32_t kEntryCount = 14;
constexpr uint32_t kEntriesOffset = 166;
constexpr uint32_t kEntryNameWidth = 64;     // NUL-terminated text
constexpr uint32_t kEntryValueOffset = 64;   // u32, inside an entry
constexpr uint32_t kEntrySize12800 = 84;
constexpr uint32_t kEntrySize = 88;
constexpr uint32_t kTrailSize = 64;
constexpr uint32_t kTrailOffset12800 = kRecordSize12800 - kTrailSize;  // 5030
constexpr uint32_t kTrailOffset = kRecordSize - kTrailSize;            // 5158
// In a converted entry name the fourteenth character becomes this.
constexpr uint32_t kEntryNameMarkAt = 13;
constexpr const char kEntryNameMark[] = "_0_";

// The record size and version of a header's magic and version field; false for an unknown
// magic.
inline bool recordSizeOf(uint32_t magic, uint32_t headerVersion, uint32_t& size, uint32_t& version)
{
    switch (magic) {
    case kMagic4096: size = kRecordSize4096, version = kVersion4096; return true;
    case kMagic8192: size = kRecordSize8192, version = kVersion8192; return true;
    case kMagic12288: size = kRecordSize12288, version = kVersion12288; return true;
    case kMagicCurrent:
        version = headerVersion;
        size = headerVersion == kVersion12800 ? kRecordSize12800 : kRecordSize;
        return true;
    }
    return false;
}

}  // namespace accountfile
