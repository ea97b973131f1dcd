/*
 * Builds one synthetic record payload for each layout type, for formatter tests. samplePayload
 * first writes the three common header words and then the fields of the chosen type through
 * PayloadBuilder, at offsets taken from the layout tables. Most integer fields hold their own
 * offset, so a formatted column can be traced back to its field. Every text passes through textAt,
 * so a caller can replace any text by its offset, and content fields write their length word
 * alongside the text. A type that matches no case gets only the common header.
 */
#include "support/bulkfeed/sample_records.h"

#include "common/logstore/record_layout.h"
#include "tools/logstore_writer/payload_builder.h"

namespace {

using namespace layout;
using lsw::PayloadBuilder;

// Returns the caller's text for this offset, or the built-in sample when the map has no entry for
// it.
std::string textAt(const SampleTexts& texts, uint32_t offset, const char* sample)
{
    auto found = texts.find(offset);
    return found == texts.end() ? std::string(sample) : found->second;
}

// A NUL-ended text that runs to the end of the payload.
void lastText(PayloadBuilder& b, uint32_t offset, const std::string& text) { b.bytes(offset, text + std::string(1, '\0')); }

// The length word is always the byte count of the text actually written, so an override of any
// length stays consistent; unlike lastText, no NUL is added.
void content(PayloadBuilder& b, uint32_t lengthOffset, uint32_t offset, const std::string& text)
{
    b.u32(lengthOffset, uint32_t(text.size())).bytes(offset, text);
}

// The five action types share this header: each listed 32-bit field holds its own offset, the net
// action is fixed at 3, and the time of day is fixed-width text.
void actionHeader(PayloadBuilder& b, const SampleTexts& texts)
{
    for (uint32_t offset : {action::kUserCrc, action::kGroupCrc, action::kHostIp, action::kWord24, action::kServCrc,
                            action::kAppCrc, action::kPrivateType, action::kIndex1, action::kIndex2, action::kIndex3,
                            action::kIndex4})
        b.u32(offset, offset);
    b.u32(action::kNetAction, 3);
    b.text(action::kTimeOfDay, action::kTimeOfDayWidth, textAt(texts, action::kTimeOfDay, "09:07:59"));
}

}  // namespace

std::string samplePayload(uint32_t type, uint32_t number, const SampleTexts& texts)
{
    PayloadBuilder b;
    // The first word carries the record number, so records within one test can be told apart; the
    // second word is exposed as kSampleSecondWord for assertions.
    b.u32(common::kFirstWord, number).u32(common::kSecondWord, kSampleSecondWord).u32(common::kThirdWord, 99);
    switch (type) {
    case kActionM:
        actionHeader(b, texts);
        b.text(tail_m::kText1, tail_m::kTextWidth, textAt(texts, tail_m::kText1, "first text"));
        b.u32(tail_m::kNumber1, tail_m::kNumber1);
        b.text(tail_m::kText2, tail_m::kTextWidth, textAt(texts, tail_m::kText2, "second"));
        b.u32(tail_m::kNumber2, tail_m::kNumber2);
        content(b, tail_m::kContentLength, tail_m::kContent, textAt(texts, tail_m::kContent, "content"));
        break;
    case kActionC:
        actionHeader(b, texts);
        b.u32(tail_c::kNumber, tail_c::kNumber).u16(tail_c::kSmall, tail_c::kSmall);
        content(b, tail_c::kContentLength, tail_c::kContent, textAt(texts, tail_c::kContent, "bytes"));
        break;
    case kActionO:
        actionHeader(b, texts);
        // These three 16-bit fields get fixed values rather than their offsets.
        b.u16(tail_o::kSmall3, 720).u16(tail_o::kSmall2, 740).u16(tail_o::kSmall1, 760);
        b.text(tail_o::kText, tail_o::kTextWidth, textAt(texts, tail_o::kText, "otext"));
        content(b, tail_o::kContentLength, tail_o::kContent, textAt(texts, tail_o::kContent, "abc"));
        break;
    case kActionP:
    case kActionU:
        actionHeader(b, texts);
        b.u16(tail_pu::kSmall, tail_pu::kSmall);
        // P and U share one layout and differ only in their default texts, so a row shows which of
        // the two types was built.
        b.text(tail_pu::kText, tail_pu::kTextWidth, textAt(texts, tail_pu::kText, type == kActionP ? "ptext" : "utext"));
        // The skipped field gets a fixed value, not its offset.
        b.u32(tail_pu::kSkipped, 0xDEADBEEF);
        content(b, tail_pu::kContentLength, tail_pu::kContent,
                textAt(texts, tail_pu::kContent, type == kActionP ? "pcon" : "ucon"));
        break;
    case kTraffic:
        for (uint32_t offset : {traffic::kUserCrc, traffic::kGroupCrc, traffic::kHostIp, traffic::kWord24,
                                traffic::kServCrc, traffic::kAppCrc, traffic::kLineNo})
            b.u32(offset, offset);
        // Both 64-bit counters get a nonzero high word, so a column that kept only the low 32 bits
        // would differ.
        b.u64(traffic::kUpStreamFlux, 0x100000028ull).u64(traffic::kDownStreamFlux, 0x200000030ull);
        // The time of day is the last field here, so it is written NUL-ended up to the end of the
        // payload instead of at a fixed width.
        lastText(b, traffic::kTimeOfDay, textAt(texts, traffic::kTimeOfDay, "13:27:44"));
        break;
    case kRecordW:
        b.text(record_w::kText, record_w::kTextWidth, textAt(texts, record_w::kText, "wtext"));
        // As a signed 8-bit value, 0xFE reads as -2.
        b.u16(record_w::kSmall108, 108).u8(record_w::kSigned110, 0xFE).u8(record_w::kSigned111, 111);
        b.u32(record_w::kNumber112, 112).u32(record_w::kNumber116, 116);
        b.u16(record_w::kSmall120, 120).u16(record_w::kSmall122, 122);
        lastText(b, record_w::kLastText, textAt(texts, record_w::kLastText, "last w"));
        break;
    case kRecordI:
        b.u32(record_i::kNumber, 12).u32(record_i::kEventTime, kSampleEventTime);
        for (uint32_t i = 0; i < record_i::kNumberCount; ++i)
            b.u32(record_i::kNumbers + 4 * i, record_i::kNumbers + 4 * i);
        for (uint32_t i = 0; i < record_i::kSmallCount; ++i)
            b.u16(record_i::kSmalls + 2 * i, uint16_t(record_i::kSmalls + 2 * i));
        b.text(record_i::kText1, record_i::kTextWidth, textAt(texts, record_i::kText1, "itext1"));
        b.text(record_i::kText2, record_i::kTextWidth, textAt(texts, record_i::kText2, "itext2"));
        lastText(b, record_i::kText3, textAt(texts, record_i::kText3, "itext3"));
        break;
    case kOnlineTime:
    // The two online types share every field; only kOnlineTimeContent adds the length word and
    // content.
    case kOnlineTimeContent:
        for (uint32_t offset : {online::kUserCrc, online::kGroupCrc, online::kHostIp, online::kServCrc, online::kAppCrc,
                                online::kNumber32, online::kNumber36})
            b.u32(offset, offset);
        b.u32(online::kSeconds, 3600);
        b.text(online::kTimeOfDay, online::kTimeOfDayWidth, textAt(texts, online::kTimeOfDay, "08:00:00"));
        if (type == kOnlineTimeContent)
            content(b, online::kContentLength, online::kContent, textAt(texts, online::kContent, "tcontent"));
        break;
    case kRecordS:
        for (uint32_t i = 0; i < record_s::kNumberCount; ++i)
            b.u32(record_s::kNumbers + 4 * i, record_s::kNumbers + 4 * i);
        b.text(record_s::kText1, record_s::kText1Width, textAt(texts, record_s::kText1, "stext1"));
        b.text(record_s::kText2, record_s::kText2Width, textAt(texts, record_s::kText2, "stext2"));
        lastText(b, record_s::kText3, textAt(texts, record_s::kText3, "slast"));
        break;
    case kRecordQ:
        for (uint32_t i = 0; i < record_q::kNumberCount; ++i)
            b.u32(record_q::kNumbers + 4 * i, record_q::kNumbers + 4 * i);
        // As with the traffic fluxes, both counters carry a nonzero high word.
        b.u64(record_q::kCounter1, 0x30000001Cull).u64(record_q::kCounter2, 0x400000024ull);
        b.u32(record_q::kSkipped, 4444);
        lastText(b, record_q::kTimeOfDay, textAt(texts, record_q::kTimeOfDay, "23:59:59"));
        break;
    }
    return b.take();
}
