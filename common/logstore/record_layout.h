#pragma once
// Payload layouts of the log records, by record type: the one place that names the offsets.
// Both programs and the store writer use these views. Every read is little-endian and byte-wise
// (64-bit fields lie on 4-byte boundaries only) and never goes past the payload length: a field
// the payload is too short to hold reads as 0 (numbers) or empty (texts). Texts in fixed fields
// end at their first NUL inside the field; the last text of a record ends at its NUL or at the
// end of the payload.
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/logstore/byte_codec.h"

namespace layout {

// Record types that have a layout. Any other type is skipped by its length.
enum RecordType : uint32_t {
    kTraffic = 1,
    kActionM = 2,
    kRecordW = 3,
    kRecordI = 4,
    kOnlineTime = 6,
    kActionC = 7,
    kActionO = 8,
    kActionP = 9,
    kActionU = 10,
    kRecordS = 11,
    kRecordQ = 14,
    kOnlineTimeContent = 15,
};

bool hasLayout(uint32_t type);
// Types 2, 7, 8, 9 and 10: the 72-byte action header and a tail.
bool isActionType(uint32_t type);
// The bulk loader's table letter of a record type ('F', 'M', 'W', ...), 0 for none. Action types
// also go to table 'A'.
char tableLetterOf(uint32_t type);

// Every payload begins with three words.
namespace common {
constexpr uint32_t kFirstWord = 0;  // the record number
constexpr uint32_t kSecondWord = 4;
constexpr uint32_t kThirdWord = 8;
constexpr uint32_t kSize = 12;
}  // namespace common

namespace action {
constexpr uint32_t kUserCrc = 12;
constexpr uint32_t kGroupCrc = 16;
constexpr uint32_t kHostIp = 20;
constexpr uint32_t kWord24 = 24;
constexpr uint32_t kServCrc = 28;
constexpr uint32_t kAppCrc = 32;
constexpr uint32_t kPrivateType = 36;
constexpr uint32_t kNetAction = 40;  // s32: 3 recorded, 2 rejected, 4 virus
constexpr uint32_t kTimeOfDay = 44;  // char[12], HH:MM:SS
constexpr uint32_t kTimeOfDayWidth = 12;
constexpr uint32_t kIndex1 = 56;
constexpr uint32_t kIndex2 = 60;
constexpr uint32_t kIndex3 = 64;
constexpr uint32_t kIndex4 = 68;
constexpr uint32_t kHeaderSize = 72;
}  // namespace action

namespace tail_m {
constexpr uint32_t kText1 = 72, kTextWidth = 256, kNumber1 = 328, kText2 = 332, kNumber2 = 588;
constexpr uint32_t kContentLength = 592, kContent = 596;
}  // namespace tail_m

namespace tail_c {
constexpr uint32_t kNumber = 72, kSmall = 76, kContentLength = 78, kContent = 82;
}  // namespace tail_c

namespace tail_o {
constexpr uint32_t kSmall3 = 72, kSmall2 = 74, kSmall1 = 76;  // written last .. first
constexpr uint32_t kText = 78, kTextWidth = 256, kContentLength = 334, kContent = 338;
}  // namespace tail_o

// Tails P (type 9) and U (type 10) share one layout.
namespace tail_pu {
constexpr uint32_t kSmall = 72, kText = 74, kTextWidth = 256, kContentLength = 330, kSkipped = 334, kContent = 338;
}  // namespace tail_pu

namespace traffic {
constexpr uint32_t kUserCrc = 12, kGroupCrc = 16, kHostIp = 20, kWord24 = 24, kServCrc = 28, kAppCrc = 32;
constexpr uint32_t kLineNo = 36;
constexpr uint32_t kUpStreamFlux = 40;    // u64
constexpr uint32_t kDownStreamFlux = 48;  // u64
constexpr uint32_t kTimeOfDay = 56;       // text to the end
}  // namespace traffic

namespace record_w {
constexpr uint32_t kText = 12, kTextWidth = 96;
constexpr uint32_t kSmall108 = 108;        // u16
constexpr uint32_t kSigned110 = 110, kSigned111 = 111;  // s8
constexpr uint32_t kNumber112 = 112, kNumber116 = 116;
constexpr uint32_t kSmall120 = 120, kSmall122 = 122;  // u16
constexpr uint32_t kLastText = 124;  // text to the end
}  // namespace record_w

namespace record_i {
constexpr uint32_t kNumber = 12;
constexpr uint32_t kEventTime = 16;  // seconds since 1970
constexpr uint32_t kNumbers = 20, kNumberCount = 5;  // u32 each
constexpr uint32_t kSmalls = 40, kSmallCount = 4;    // u16 each
constexpr uint32_t kText1 = 48, kText2 = 128, kTextWidth = 80;
constexpr uint32_t kText3 = 208;  // text to the end
}  // namespace record_i

// Types 6 and 15; the content fields exist in type 15 only.
namespace online {
constexpr uint32_t kUserCrc = 12, kGroupCrc = 16, kHostIp = 20, kServCrc = 24, kAppCrc = 28;
constexpr uint32_t kNumber32 = 32, kNumber36 = 36;
constexpr uint32_t kSeconds = 40;
constexpr uint32_t kTimeOfDay = 44, kTimeOfDayWidth = 12;
constexpr uint32_t kContentLength = 56, kContent = 60;
}  // namespace online

namespace record_s {
constexpr uint32_t kNumbers = 12, kNumberCount = 5;
constexpr uint32_t kText1 = 32, kText1Width = 96;
constexpr uint32_t kText2 = 128, kText2Width = 252;
constexpr uint32_t kText3 = 380;  // text to the end
}  // namespace record_s

namespace record_q {
constexpr uint32_t kNumbers = 12, kNumberCount = 4;
constexpr uint32_t kCounter1 = 28, kCounter2 = 36;  // u64
constexpr uint32_t kSkipped = 44;
constexpr uint32_t kTimeOfDay = 48;  // text to the end
}  // namespace record_q

// Bounds-checked reads of one payload.
class PayloadView {
public:
    PayloadView() = default;
    PayloadView(const void* data, uint32_t length) : m_data(static_cast<const unsigned char*>(data)), m_length(length) {}

    const unsigned char* data() const { return m_data; }
    uint32_t length() const { return m_length; }
    // True when the payload holds width bytes at offset.
    bool holds(uint32_t offset, uint32_t width) const { return uint64_t(offset) + width <= m_length; }

    // Inline: every field of every row is read through these.
    std::optional<uint8_t> u8(uint32_t offset) const
    {
        return holds(offset, 1) ? std::optional<uint8_t>(m_data[offset]) : std::nullopt;
    }
    std::optional<int8_t> s8(uint32_t offset) const
    {
        return holds(offset, 1) ? std::optional<int8_t>(int8_t(m_data[offset])) : std::nullopt;
    }
    std::optional<uint16_t> u16(uint32_t offset) const
    {
        return holds(offset, 2) ? std::optional<uint16_t>(decodeU16(m_data + offset)) : std::nullopt;
    }
    std::optional<uint32_t> u32(uint32_t offset) const
    {
        return holds(offset, 4) ? std::optional<uint32_t>(decodeU32(m_data + offset)) : std::nullopt;
    }
    std::optional<int32_t> s32(uint32_t offset) const
    {
        return holds(offset, 4) ? std::optional<int32_t>(int32_t(decodeU32(m_data + offset))) : std::nullopt;
    }
    std::optional<uint64_t> u64(uint32_t offset) const
    {
        return holds(offset, 8) ? std::optional<uint64_t>(decodeU64(m_data + offset)) : std::nullopt;
    }

    // A text in a field of width bytes: up to its first NUL, the field's end or the payload's end.
    std::string_view text(uint32_t offset, uint32_t width) const;
    // A text that runs to its NUL or the end of the payload.
    std::string_view textToEnd(uint32_t offset) const { return text(offset, UINT32_MAX); }
    // length bytes at offset, cut at the end of the payload.
    std::string_view bytes(uint32_t offset, uint32_t length) const;
    // A content field whose length word is at lengthOffset: that many bytes at offset, cut at
    // the end of the payload; a length of 0 means up to the first NUL (empty when the payload
    // ends there).
    std::string_view content(uint32_t lengthOffset, uint32_t offset) const;

private:
    const unsigned char* m_data = nullptr;
    uint32_t m_length = 0;
};

// Views by record kind. Numbers read as 0 and texts as empty when the payload is too short.
class RecordView {
public:
    explicit RecordView(PayloadView payload) : m_p(payload) {}
    const PayloadView& payload() const { return m_p; }
    uint32_t firstWord() const { return m_p.u32(common::kFirstWord).value_or(0); }
    uint32_t secondWord() const { return m_p.u32(common::kSecondWord).value_or(0); }
    uint32_t thirdWord() const { return m_p.u32(common::kThirdWord).value_or(0); }

protected:
    uint32_t u32(uint32_t offset) const { return m_p.u32(offset).value_or(0); }
    uint16_t u16(uint32_t offset) const { return m_p.u16(offset).value_or(0); }
    uint64_t u64(uint32_t offset) const { return m_p.u64(offset).value_or(0); }
    PayloadView m_p;
};

// Types 2, 7, 8, 9, 10: the action header and its tail.
class ActionView : public RecordView {
public:
    using RecordView::RecordView;
    bool hasHeader() const { return m_p.length() >= action::kHeaderSize; }
    bool hasTail() const { return m_p.length() > action::kHeaderSize; }
    uint32_t userCrc() const { return u32(action::kUserCrc); }
    uint32_t groupCrc() const { return u32(action::kGroupCrc); }
    uint32_t hostIp() const { return u32(action::kHostIp); }
    uint32_t word24() const { return u32(action::kWord24); }
    uint32_t servCrc() const { return u32(action::kServCrc); }
    uint32_t appCrc() const { return u32(action::kAppCrc); }
    uint32_t privateType() const { return u32(action::kPrivateType); }
    int32_t netAction() const { return m_p.s32(action::kNetAction).value_or(0); }
    std::string_view timeOfDay() const { return m_p.text(action::kTimeOfDay, action::kTimeOfDayWidth); }
    uint32_t index1() const { return u32(action::kIndex1); }
    uint32_t index2() const { return u32(action::kIndex2); }
    uint32_t index3() const { return u32(action::kIndex3); }
    uint32_t index4() const { return u32(action::kIndex4); }

    // Tail M (type 2).
    std::string_view mText1() const { return m_p.text(tail_m::kText1, tail_m::kTextWidth); }
    uint32_t mNumber1() const { return u32(tail_m::kNumber1); }
    std::string_view mText2() const { return m_p.text(tail_m::kText2, tail_m::kTextWidth); }
    uint32_t mNumber2() const { return u32(tail_m::kNumber2); }
    uint32_t mContentLength() const { return u32(tail_m::kContentLength); }
    std::string_view mContent() const { return m_p.content(tail_m::kContentLength, tail_m::kContent); }
    // Tail C (type 7).
    uint32_t cNumber() const { return u32(tail_c::kNumber); }
    uint16_t cSmall() const { return u16(tail_c::kSmall); }
    uint32_t cContentLength() const { return u32(tail_c::kContentLength); }
    std::string_view cContent() const { return m_p.content(tail_c::kContentLength, tail_c::kContent); }
    // Tail O (type 8).
    uint16_t oSmall1() const { return u16(tail_o::kSmall1); }
    uint16_t oSmall2() const { return u16(tail_o::kSmall2); }
    uint16_t oSmall3() const { return u16(tail_o::kSmall3); }
    std::string_view oText() const { return m_p.text(tail_o::kText, tail_o::kTextWidth); }
    uint32_t oContentLength() const { return u32(tail_o::kContentLength); }
    std::string_view oContent() const { return m_p.content(tail_o::kContentLength, tail_o::kContent); }
    // Tails P and U (types 9 and 10).
    uint16_t puSmall() const { return u16(tail_pu::kSmall); }
    std::string_view puText() const { return m_p.text(tail_pu::kText, tail_pu::kTextWidth); }
    uint32_t puContentLength() const { return u32(tail_pu::kContentLength); }
    std::string_view puContent() const { return m_p.content(tail_pu::kContentLength, tail_pu::kContent); }
};

// Type 1.
class TrafficView : public RecordView {
public:
    using RecordView::RecordView;
    uint32_t userCrc() const { return u32(traffic::kUserCrc); }
    uint32_t groupCrc() const { return u32(traffic::kGroupCrc); }
    uint32_t hostIp() const { return u32(traffic::kHostIp); }
    uint32_t word24() const { return u32(traffic::kWord24); }
    uint32_t servCrc() const { return u32(traffic::kServCrc); }
    uint32_t appCrc() const { return u32(traffic::kAppCrc); }
    uint32_t lineNo() const { return u32(traffic::kLineNo); }
    uint64_t upStreamFlux() const { return u64(traffic::kUpStreamFlux); }
    uint64_t downStreamFlux() const { return u64(traffic::kDownStreamFlux); }
    std::string_view timeOfDay() const { return m_p.textToEnd(traffic::kTimeOfDay); }
};

// Types 6 and 15.
class OnlineTimeView : public RecordView {
public:
    using RecordView::RecordView;
    uint32_t userCrc() const { return u32(online::kUserCrc); }
    uint32_t groupCrc() const { return u32(online::kGroupCrc); }
    uint32_t hostIp() const { return u32(online::kHostIp); }
    uint32_t servCrc() const { return u32(online::kServCrc); }
    uint32_t appCrc() const { return u32(online::kAppCrc); }
    uint32_t number32() const { return u32(online::kNumber32); }
    uint32_t number36() const { return u32(online::kNumber36); }
    uint32_t seconds() const { return u32(online::kSeconds); }
    std::string_view timeOfDay() const { return m_p.text(online::kTimeOfDay, online::kTimeOfDayWidth); }
    uint32_t contentLength() const { return u32(online::kContentLength); }
    std::string_view content() const { return m_p.content(online::kContentLength, online::kContent); }
};

// Type 3.
class RecordWView : public RecordView {
public:
    using RecordView::RecordView;
    std::string_view text() const { return m_p.text(record_w::kText, record_w::kTextWidth); }
    uint16_t small108() const { return u16(record_w::kSmall108); }
    int8_t signed110() const { return m_p.s8(record_w::kSigned110).value_or(0); }
    int8_t signed111() const { return m_p.s8(record_w::kSigned111).value_or(0); }
    uint32_t number112() const { return u32(record_w::kNumber112); }
    uint32_t number116() const { return u32(record_w::kNumber116); }
    uint16_t small120() const { return u16(record_w::kSmall120); }
    uint16_t small122() const { return u16(record_w::kSmall122); }
    std::string_view lastText() const { return m_p.textToEnd(record_w::kLastText); }
};

// Type 4.
class RecordIView : public RecordView {
public:
    using RecordView::RecordView;
    uint32_t number() const { return u32(record_i::kNumber); }
    uint32_t eventTime() const { return u32(record_i::kEventTime); }
    uint32_t numberAt(unsigned i) const { return i < record_i::kNumberCount ? u32(record_i::kNumbers + 4 * i) : 0; }
    uint16_t smallAt(unsigned i) const { return i < record_i::kSmallCount ? u16(record_i::kSmalls + 2 * i) : 0; }
    std::string_view text1() const { return m_p.text(record_i::kText1, record_i::kTextWidth); }
    std::string_view text2() const { return m_p.text(record_i::kText2, record_i::kTextWidth); }
    std::string_view text3() const { return m_p.textToEnd(record_i::kText3); }
};

// Type 11.
class RecordSView : public RecordView {
public:
    using RecordView::RecordView;
    uint32_t numberAt(unsigned i) const { return i < record_s::kNumberCount ? u32(record_s::kNumbers + 4 * i) : 0; }
    std::string_view text1() const { return m_p.text(record_s::kText1, record_s::kText1Width); }
    std::string_view text2() const { return m_p.text(record_s::kText2, record_s::kText2Width); }
    std::string_view text3() const { return m_p.textToEnd(record_s::kText3); }
};

// Type 14.
class RecordQView : public RecordView {
public:
    using RecordView::RecordView;
    uint32_t numberAt(unsigned i) const { return i < record_q::kNumberCount ? u32(record_q::kNumbers + 4 * i) : 0; }
    uint64_t counter1() const { return u64(record_q::kCounter1); }
    uint64_t counter2() const { return u64(record_q::kCounter2); }
    std::string_view timeOfDay() const { return m_p.textToEnd(record_q::kTimeOfDay); }
};

}  // namespace layout
