/*
 * Makes one record payload per call for the layout of its record type, filling a RecordFacts with
 * the values written so tests can rebuild expected results. makeRecord picks a type from the log
 * type letter, or a foreign type without a layout, and dispatches to a per-type builder. Each
 * builder writes the common words, then draws identity and kind fields into the facts and the
 * PayloadBuilder together. formatFacts and parseFacts turn the facts into manifest columns and
 * back. Every value comes from the one Rng in a fixed order, so reordering any draw changes every
 * later record of a seed.
 */
#include "tools/logstore_writer/record_factory.h"

#include <cstdlib>
#include <iterator>
#include <sstream>

#include "common/logstore/record_layout.h"
#include "tools/logstore_writer/payload_builder.h"
#include "tools/logstore_writer/random_text.h"

namespace lsw {

namespace {

using namespace layout;

// The population: small, so that many records share their grouping columns.
const uint32_t kUsers[] = {0x1A2B3C4Du, 0x22222222u, 0x9E3779B9u, 0x7F4A7C15u, 0x0BADF00Du, 0xDEADBEEFu,
                           0x12345678u, 0xCAFEBABEu, 0x31415926u, 0x27182818u, 0x0000FFFFu, 0x80000001u};
const uint32_t kGroups[] = {0x0000000Au, 0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u};
const uint32_t kHosts[] = {0xC0A80001u, 0xC0A80002u, 0xC0A8000Au, 0xC0A80064u, 0x0A000001u, 0x0A000002u,
                           0x0A0000FEu, 0xAC100001u, 0xAC100102u, 0x7F000001u, 0xC0A801FEu, 0x0A0A0A0Au,
                           0x08080808u, 0xC0A80203u, 0x0A010203u, 0xFFFFFFFEu};
const uint32_t kServices[] = {kServCrcCountedPerApp, kServCrcNotTimed, 0x4E5F6071u, 0x10203040u, 0xA1B2C3D4u,
                              0x00000050u};
const uint32_t kApps[] = {0x00000001u, 0x51A7E2B0u, 0x5EED5EEDu, 0x0F0F0F0Fu, 0xABCDEF01u, 0x76543210u,
                          0x00C0FFEEu, 0xFEEDFACEu};

template <size_t N>
uint32_t pick(Rng& rng, const uint32_t (&values)[N])
{
    // This indexes the array uniformly, with N taken from the array type.
    return values[rng.below(uint32_t(N))];
}

// Identity of the record: a user belongs to one group and mostly sits at one host.
void drawIdentity(Rng& rng, RecordFacts& f)
{
    // The user index fixes the group (user % 4) and the usual host (user % 16). For example, index
    // 5 always gets group 1 and, in 80% of records, host 5, so every user keeps one group.
    uint32_t user = rng.below(uint32_t(std::size(kUsers)));
    f.hasIdentity = true;
    f.userCrc = kUsers[user];
    f.groupCrc = kGroups[user % std::size(kGroups)];
    f.hostIp = rng.chance(0.8) ? kHosts[user % std::size(kHosts)] : pick(rng, kHosts);
    f.servCrc = pick(rng, kServices);
    f.appCrc = pick(rng, kApps);
}

int32_t drawResult(Rng& rng)
{
    // Results come out as 3 in 55 of 100 draws, 2 in 25, 4 in 13, and one of the five others in
    // the remaining 7.
    uint32_t r = rng.below(100);
    if (r < 55)
        return 3;
    if (r < 80)
        return 2;
    if (r < 93)
        return 4;
    const int32_t others[] = {0, 1, 5, -1, 7};
    return others[rng.below(5)];
}

void commonWords(PayloadBuilder& b, RecordFacts& f, uint32_t number, Rng& rng)
{
    // This must run after makeRecord has set f.word2. The third word is random and is not kept in
    // the facts.
    f.word1 = number;  // f.word2 is the device's word, set by makeRecord
    b.u32(common::kFirstWord, f.word1).u32(common::kSecondWord, f.word2).u32(common::kThirdWord, rng.below(65536));
}

std::string actionPayload(uint32_t type, uint32_t number, Rng& rng, RecordFacts& f)
{
    PayloadBuilder b(action::kHeaderSize);
    commonWords(b, f, number, rng);
    drawIdentity(rng, f);
    f.isAction = true;
    f.hasTime = true;
    f.privateType = rng.below(4);
    f.result = drawResult(rng);
    f.time = randomTimeOfDay(rng);
    // index1 is non-zero (1..5) only for the counted-per-app service, and then in 80% of records.
    f.index1 = f.servCrc == kServCrcCountedPerApp && rng.chance(0.8) ? 1 + rng.below(5) : 0;
    f.index3 = rng.below(3);
    f.index4 = rng.below(3);
    b.u32(action::kUserCrc, f.userCrc)
        .u32(action::kGroupCrc, f.groupCrc)
        .u32(action::kHostIp, f.hostIp)
        .u32(action::kWord24, rng.below(1000))
        .u32(action::kServCrc, f.servCrc)
        .u32(action::kAppCrc, f.appCrc)
        .u32(action::kPrivateType, f.privateType)
        .u32(action::kNetAction, uint32_t(f.result))
        .text(action::kTimeOfDay, action::kTimeOfDayWidth, f.time)
        .u32(action::kIndex1, f.index1)
        .u32(action::kIndex2, rng.below(100))
        .u32(action::kIndex3, f.index3)
        .u32(action::kIndex4, f.index4);
    // Now and then an action record carries its header only.
    if (rng.chance(0.05))
        return b.take();
    // One content run is shared by all four tails. Its length is written explicitly because the
    // content may hold a NUL.
    std::string content = randomContent(rng, 300);
    switch (type) {
    case kActionM:
        b.text(tail_m::kText1, tail_m::kTextWidth, randomFieldText(rng, tail_m::kTextWidth))
            .u32(tail_m::kNumber1, rng.below(100000))
            .text(tail_m::kText2, tail_m::kTextWidth, randomFieldText(rng, tail_m::kTextWidth))
            .u32(tail_m::kNumber2, rng.below(100000))
            .u32(tail_m::kContentLength, uint32_t(content.size()))
            .bytes(tail_m::kContent, content);
        break;
    case kActionC:
        b.u32(tail_c::kNumber, rng.below(100000))
            .u16(tail_c::kSmall, uint16_t(rng.below(65536)))
            .u32(tail_c::kContentLength, uint32_t(content.size()))
            .bytes(tail_c::kContent, content);
        break;
    case kActionO:
        b.u16(tail_o::kSmall1, uint16_t(rng.below(65536)))
            .u16(tail_o::kSmall2, uint16_t(rng.below(65536)))
            .u16(tail_o::kSmall3, uint16_t(rng.below(65536)))
            .text(tail_o::kText, tail_o::kTextWidth, randomFieldText(rng, tail_o::kTextWidth))
            .u32(tail_o::kContentLength, uint32_t(content.size()))
            .bytes(tail_o::kContent, content);
        break;
    // P and U share one tail layout. Here the content length comes before the kSkipped word rather
    // than directly before the content.
    default:  // P and U
        b.u16(tail_pu::kSmall, uint16_t(rng.below(65536)))
            .text(tail_pu::kText, tail_pu::kTextWidth, randomFieldText(rng, tail_pu::kTextWidth))
            .u32(tail_pu::kContentLength, uint32_t(content.size()))
            .u32(tail_pu::kSkipped, rng.below(1000))
            .bytes(tail_pu::kContent, content);
        break;
    }
    return b.take();
}

// A time text that runs to the end of the payload, usually with its NUL.
void lastTime(PayloadBuilder& b, uint32_t offset, const std::string& time, Rng& rng)
{
    // The time is written without a fixed width. Without the NUL in 1 of 10 records, the text ends
    // at the end of the payload.
    b.bytes(offset, time);
    if (rng.chance(0.9))
        b.u8(offset + uint32_t(time.size()), 0);
}

void lastText(PayloadBuilder& b, uint32_t offset, Rng& rng)
{
    // The trailing text is up to 120 bytes, may end inside a multi-byte character, and is
    // NUL-terminated in 90% of records.
    std::string text = randomText(rng, 120);
    b.bytes(offset, text);
    if (rng.chance(0.9))
        b.u8(offset + uint32_t(text.size()), 0);
}

std::string trafficPayload(uint32_t number, Rng& rng, RecordFacts& f)
{
    PayloadBuilder b;
    commonWords(b, f, number, rng);
    drawIdentity(rng, f);
    f.isTraffic = true;
    f.hasTime = true;
    f.lineNo = rng.below(4);
    // Mostly small volumes; some beyond 32 bits.
    f.up = rng.chance(0.1) ? (uint64_t(1) << 32) + rng.next() % 1000000007ull : rng.below(5000000);
    f.down = rng.chance(0.1) ? (uint64_t(3) << 32) + rng.next() % 1000000007ull : rng.below(50000000);
    f.time = randomTimeOfDay(rng);
    b.u32(traffic::kUserCrc, f.userCrc)
        .u32(traffic::kGroupCrc, f.groupCrc)
        .u32(traffic::kHostIp, f.hostIp)
        .u32(traffic::kWord24, rng.below(1000))
        .u32(traffic::kServCrc, f.servCrc)
        .u32(traffic::kAppCrc, f.appCrc)
        .u32(traffic::kLineNo, f.lineNo)
        .u64(traffic::kUpStreamFlux, f.up)
        .u64(traffic::kDownStreamFlux, f.down);
    lastTime(b, traffic::kTimeOfDay, f.time, rng);
    return b.take();
}

std::string onlinePayload(uint32_t type, uint32_t number, Rng& rng, RecordFacts& f)
{
    PayloadBuilder b(online::kContentLength);
    commonWords(b, f, number, rng);
    drawIdentity(rng, f);
    f.isOnline = true;
    f.hasTime = true;
    // Zero seconds appear in about 5% of records; other records take 1..3600.
    f.seconds = rng.chance(0.05) ? 0 : rng.between(1, 3600);
    f.time = randomTimeOfDay(rng);
    b.u32(online::kUserCrc, f.userCrc)
        .u32(online::kGroupCrc, f.groupCrc)
        .u32(online::kHostIp, f.hostIp)
        .u32(online::kServCrc, f.servCrc)
        .u32(online::kAppCrc, f.appCrc)
        .u32(online::kNumber32, rng.below(100))
        .u32(online::kNumber36, rng.below(100))
        .u32(online::kSeconds, f.seconds)
        .text(online::kTimeOfDay, online::kTimeOfDayWidth, f.time);
    // Only this type gets a content run; kOnlineTime records end after the time field.
    if (type == kOnlineTimeContent) {
        std::string content = randomContent(rng, 200);
        b.u32(online::kContentLength, uint32_t(content.size())).bytes(online::kContent, content);
    }
    return b.take();
}

std::string recordW(uint32_t number, Rng& rng, RecordFacts& f)
{
    PayloadBuilder b;
    commonWords(b, f, number, rng);
    b.text(record_w::kText, record_w::kTextWidth, randomFieldText(rng, record_w::kTextWidth))
        .u16(record_w::kSmall108, uint16_t(rng.below(65536)))
        .u8(record_w::kSigned110, uint8_t(rng.below(256)))
        .u8(record_w::kSigned111, uint8_t(rng.below(256)))
        .u32(record_w::kNumber112, uint32_t(rng.next()))
        .u32(record_w::kNumber116, rng.below(1000))
        .u16(record_w::kSmall120, uint16_t(rng.below(65536)))
        .u16(record_w::kSmall122, uint16_t(rng.below(65536)));
    lastText(b, record_w::kLastText, rng);
    return b.take();
}

std::string recordI(uint32_t number, Rng& rng, RecordFacts& f)
{
    PayloadBuilder b;
    commonWords(b, f, number, rng);
    b.u32(record_i::kNumber, rng.below(100)).u32(record_i::kEventTime, 1287100800u + rng.below(86400));
    // The first number spans all 32 bits and the rest stay below 10000.
    for (uint32_t i = 0; i < record_i::kNumberCount; ++i)
        b.u32(record_i::kNumbers + 4 * i, i == 0 ? uint32_t(rng.next()) : rng.below(10000));
    for (uint32_t i = 0; i < record_i::kSmallCount; ++i)
        b.u16(record_i::kSmalls + 2 * i, uint16_t(rng.below(65536)));
    b.text(record_i::kText1, record_i::kTextWidth, randomFieldText(rng, record_i::kTextWidth))
        .text(record_i::kText2, record_i::kTextWidth, randomFieldText(rng, record_i::kTextWidth));
    lastText(b, record_i::kText3, rng);
    return b.take();
}

std::string recordS(uint32_t number, Rng& rng, RecordFacts& f)
{
    PayloadBuilder b;
    commonWords(b, f, number, rng);
    for (uint32_t i = 0; i < record_s::kNumberCount; ++i)
        b.u32(record_s::kNumbers + 4 * i, rng.below(100000));
    b.text(record_s::kText1, record_s::kText1Width, randomFieldText(rng, record_s::kText1Width))
        .text(record_s::kText2, record_s::kText2Width, randomFieldText(rng, record_s::kText2Width));
    lastText(b, record_s::kText3, rng);
    return b.take();
}

std::string recordQ(uint32_t number, Rng& rng, RecordFacts& f)
{
    PayloadBuilder b;
    commonWords(b, f, number, rng);
    for (uint32_t i = 0; i < record_q::kNumberCount; ++i)
        b.u32(record_q::kNumbers + 4 * i, rng.below(100000));
    f.hasTime = true;
    f.time = randomTimeOfDay(rng);
    // Shifting by 0..59 bits spreads the counters over many magnitudes, from full 64-bit values
    // down to values below 32.
    b.u64(record_q::kCounter1, rng.next() >> rng.below(60))
        .u64(record_q::kCounter2, rng.next() >> rng.below(60))
        .u32(record_q::kSkipped, rng.below(1000));
    lastTime(b, record_q::kTimeOfDay, f.time, rng);
    return b.take();
}

}  // namespace

std::vector<uint32_t> recordTypesOf(char logType)
{
    switch (logType) {
    case 'A': return {kActionM, kActionC, kActionO, kActionP, kActionU};
    case 'T': return {kOnlineTime, kOnlineTimeContent};
    case 'F': return {kTraffic};
    case 'Q': return {kRecordQ};
    case 'W': return {kRecordW};
    case 'I': return {kRecordI};
    case 'S': return {kRecordS};
    }
    // An unknown letter yields no types, and makeRecord then writes a foreign record.
    return {};
}

GeneratedRecord makeRecord(char logType, uint32_t number, Rng& rng, const RecordMix& mix)
{
    GeneratedRecord g;
    RecordFacts& f = g.facts;
    f.word2 = mix.deviceWord;
    std::vector<uint32_t> types = recordTypesOf(logType);
    // Because foreignShare is tested first, a zero share draws nothing from rng here, so the
    // sequence matches a run without foreign records.
    if (types.empty() || (mix.foreignShare > 0 && rng.chance(mix.foreignShare))) {
        const uint32_t foreign[] = {0, 5, 12, 13, 16};
        f.type = foreign[rng.below(5)];
        PayloadBuilder b;
        commonWords(b, f, number, rng);
        // A foreign record is the common words followed by up to 40 bytes of text. Its facts hold
        // only type, word1 and word2.
        b.bytes(common::kSize, randomText(rng, 40));
        g.record = Record{f.type, b.take()};
        return g;
    }
    f.type = types[rng.below(uint32_t(types.size()))];
    std::string payload;
    switch (f.type) {
    case kTraffic: payload = trafficPayload(number, rng, f); break;
    case kOnlineTime:
    case kOnlineTimeContent: payload = onlinePayload(f.type, number, rng, f); break;
    case kRecordW: payload = recordW(number, rng, f); break;
    case kRecordI: payload = recordI(number, rng, f); break;
    case kRecordS: payload = recordS(number, rng, f); break;
    case kRecordQ: payload = recordQ(number, rng, f); break;
    // Every type not listed above comes from recordTypesOf's action list.
    default: payload = actionPayload(f.type, number, rng, f); break;
    }
    g.record = Record{f.type, std::move(payload)};
    return g;
}

std::string factsHeader()
{
    // The 17 columns follow formatFacts' order, and parseFacts reads them by position.
    return "word1\tword2\tuser_crc\tgroup_crc\thost_ip\tserv_crc\tapp_crc\tprivate_type\tresult\ttime\tindex1\tindex3"
           "\tindex4\tline_no\tup\tdown\tseconds";
}

std::string formatFacts(const RecordFacts& f)
{
    std::ostringstream out;
    // Every column is preceded by a tab, and a group that the record's type lacks is written as
    // "-".
    auto col = [&out](bool present, auto value) {
        out << '\t';
        if (present)
            out << value;
        else
            out << '-';
    };
    out << f.word1 << '\t' << f.word2;
    col(f.hasIdentity, f.userCrc);
    col(f.hasIdentity, f.groupCrc);
    col(f.hasIdentity, f.hostIp);
    col(f.hasIdentity, f.servCrc);
    col(f.hasIdentity, f.appCrc);
    col(f.isAction, f.privateType);
    col(f.isAction, f.result);
    // A present but empty time is written as "" so it stays distinct from "-" (absent).
    col(f.hasTime, f.time.empty() ? std::string("\"\"") : f.time);
    col(f.isAction, f.index1);
    col(f.isAction, f.index3);
    col(f.isAction, f.index4);
    col(f.isTraffic, f.lineNo);
    col(f.isTraffic, f.up);
    col(f.isTraffic, f.down);
    col(f.isOnline, f.seconds);
    return out.str();
}

bool parseFacts(const std::vector<std::string>& fields, size_t first, RecordFacts& f)
{
    // This checks only the column count. Numbers are read with strtoul/strtol, which give 0 for
    // text that does not begin with digits.
    if (fields.size() < first + 17)
        return false;
    const std::string* c = &fields[first];
    auto u32 = [](const std::string& s) { return uint32_t(std::strtoul(s.c_str(), nullptr, 10)); };
    f.word1 = u32(c[0]);
    f.word2 = u32(c[1]);
    // Each group's presence is taken from its first column alone: column 2 for identity, 7 for
    // action, 13 for traffic.
    f.hasIdentity = c[2] != "-";
    if (f.hasIdentity) {
        f.userCrc = u32(c[2]);
        f.groupCrc = u32(c[3]);
        f.hostIp = u32(c[4]);
        f.servCrc = u32(c[5]);
        f.appCrc = u32(c[6]);
    }
    f.isAction = c[7] != "-";
    if (f.isAction) {
        f.privateType = u32(c[7]);
        f.result = int32_t(std::strtol(c[8].c_str(), nullptr, 10));
        f.index1 = u32(c[10]);
        f.index3 = u32(c[11]);
        f.index4 = u32(c[12]);
    }
    f.hasTime = c[9] != "-";
    // "" maps back to an empty time and "-" to no time, undoing formatFacts.
    f.time = f.hasTime && c[9] != "\"\"" ? c[9] : std::string();
    f.isTraffic = c[13] != "-";
    if (f.isTraffic) {
        f.lineNo = u32(c[13]);
        f.up = std::strtoull(c[14].c_str(), nullptr, 10);
        f.down = std::strtoull(c[15].c_str(), nullptr, 10);
    }
    f.isOnline = c[16] != "-";
    if (f.isOnline)
        f.seconds = u32(c[16]);
    return true;
}

}  // namespace lsw
