// Payload views: every field at its offset, and no read past the payload.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/logstore/record_layout.h"

namespace {

using layout::PayloadView;

// A payload whose byte i is (i * 7 + 3) & 0xFF, so every field has a distinct, known value.
std::string patterned(size_t length)
{
    // Byte i holds (i * 7 + 3) & 0xFF, so byte 0 is 3, byte 1 is 10 and byte 37 is 262 & 0xFF = 6.
    // Because 7 and 256 share no factor, the pattern repeats only every 256 bytes, which gives
    // neighbouring fields different values.
    std::string p(length, '\0');
    for (size_t i = 0; i < length; ++i)
        p[i] = char((i * 7 + 3) & 0xFF);
    return p;
}

// Computes the expected value without the views: it joins width bytes little-endian, byte offset +
// i shifted by 8 * i. For example, bytes 3 and 10 at offset 0 with width 2 give 3 | 10 << 8 =
// 2563. There is no bounds check, so offset + width must lie within p.
uint64_t expectedAt(const std::string& p, size_t offset, size_t width)
{
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i)
        v |= uint64_t(uint8_t(p[offset + i])) << (8 * i);
    return v;
}

// The view borrows p's bytes, so it is valid only while p lives and stays unchanged. The size is
// narrowed to uint32_t.
PayloadView view(const std::string& p) { return PayloadView(p.data(), uint32_t(p.size())); }

// One row of a layout table: where a field lies, how wide it is, and how to read it through the
// view type under test.
struct Field {
    const char* name;
    size_t offset, width;  // offset in the payload, as the layout tables give it
    // Takes the PayloadView by value, so each read builds its typed view afresh from the same
    // bytes.
    std::function<uint64_t(PayloadView)> read;
};

// Checks each field twice. First it reads the field from the full payload against the
// independently joined bytes. Then it reads from a payload one byte too short to hold the field,
// which must give 0, not a partial value or bytes past the end. Each field's offset + width must
// be at most payloadLength.
void checkFields(size_t payloadLength, const std::vector<Field>& fields)
{
    std::string p = patterned(payloadLength);
    for (const auto& f : fields) {
        EXPECT_EQ(f.read(view(p)), expectedAt(p, f.offset, f.width)) << f.name;
        // Cut the payload one byte before the field's end: the field is absent and reads 0.
        std::string cut = p.substr(0, f.offset + f.width - 1);
        // The view over cut is made inside the read, while cut is still alive.
        EXPECT_EQ(f.read(view(cut)), 0u) << f.name << " cut";
    }
}

// Turns a function on a typed view into a Field reader. Because V is given explicitly, the
// parameter type is fixed, and a captureless lambda converts to the function pointer. Each read
// wraps the PayloadView in a fresh V.
template <class V>
std::function<uint64_t(PayloadView)> get(uint64_t (*fn)(const V&))
{
    return [fn](PayloadView p) { return fn(V(p)); };
}

}  // namespace

// tableLetterOf and hasLayout must agree for every listed type. Types with a letter have a layout,
// and the rows with 0 (types 0, 5, 12, 13, 16 and 0xFFFFFFFF) have neither. Types 6 and 15 share
// the letter T.
TEST(RecordLayout, TypesAndTables)
{
    // Comparing as strings makes a failure print the letter rather than its code.
    EXPECT_EQ(std::string(1, layout::tableLetterOf(1)), "F");
    const std::pair<uint32_t, char> table[] = {{1, 'F'}, {2, 'M'}, {3, 'W'}, {4, 'I'}, {6, 'T'}, {7, 'C'}, {8, 'O'},
                                               {9, 'P'}, {10, 'U'}, {11, 'S'}, {14, 'Q'}, {15, 'T'}, {0, 0},  {5, 0},
                                               {12, 0},  {13, 0},  {16, 0},  {0xFFFFFFFF, 0}};
    for (auto [type, letter] : table) {
        EXPECT_EQ(layout::tableLetterOf(type), letter) << type;
        EXPECT_EQ(layout::hasLayout(type), letter != 0) << type;
    }
    // Among types 0 to 19, isActionType must be true for exactly 2, 7, 8, 9 and 10.
    for (uint32_t t = 0; t < 20; ++t)
        EXPECT_EQ(layout::isActionType(t), t == 2 || (t >= 7 && t <= 10)) << t;
}

TEST(RecordLayout, ActionHeaderFields)
{
    using V = layout::ActionView;
    // The 72-byte action header holds 4-byte words from 0 to 44, then four index words from 56 to
    // 72. Bytes 44 to 55 are not in this table; a later test reads the time text from 44.
    // netAction is cast to uint32_t so that its signed result compares with the raw unsigned bits.
    checkFields(72, {
        {"first", 0, 4, get<V>([](const V& v) -> uint64_t { return v.firstWord(); })},
        {"second", 4, 4, get<V>([](const V& v) -> uint64_t { return v.secondWord(); })},
        {"third", 8, 4, get<V>([](const V& v) -> uint64_t { return v.thirdWord(); })},
        {"user", 12, 4, get<V>([](const V& v) -> uint64_t { return v.userCrc(); })},
        {"group", 16, 4, get<V>([](const V& v) -> uint64_t { return v.groupCrc(); })},
        {"host", 20, 4, get<V>([](const V& v) -> uint64_t { return v.hostIp(); })},
        {"w24", 24, 4, get<V>([](const V& v) -> uint64_t { return v.word24(); })},
        {"serv", 28, 4, get<V>([](const V& v) -> uint64_t { return v.servCrc(); })},
        {"app", 32, 4, get<V>([](const V& v) -> uint64_t { return v.appCrc(); })},
        {"private", 36, 4, get<V>([](const V& v) -> uint64_t { return v.privateType(); })},
        {"net", 40, 4, get<V>([](const V& v) -> uint64_t { return uint32_t(v.netAction()); })},
        {"index1", 56, 4, get<V>([](const V& v) -> uint64_t { return v.index1(); })},
        {"index2", 60, 4, get<V>([](const V& v) -> uint64_t { return v.index2(); })},
        {"index3", 64, 4, get<V>([](const V& v) -> uint64_t { return v.index3(); })},
        {"index4", 68, 4, get<V>([](const V& v) -> uint64_t { return v.index4(); })},
    });
}

TEST(RecordLayout, ActionTailNumbers)
{
    using V = layout::ActionView;
    // The m, c, o and pu readers overlap on offsets 72 to 82, each reading the same bytes under
    // its own layout. The payload of 600 bytes covers the furthest field, mContentLength, which
    // ends at 596.
    checkFields(600, {
        {"m1", 328, 4, get<V>([](const V& v) -> uint64_t { return v.mNumber1(); })},
        {"m2", 588, 4, get<V>([](const V& v) -> uint64_t { return v.mNumber2(); })},
        {"mlen", 592, 4, get<V>([](const V& v) -> uint64_t { return v.mContentLength(); })},
        {"c", 72, 4, get<V>([](const V& v) -> uint64_t { return v.cNumber(); })},
        {"csmall", 76, 2, get<V>([](const V& v) -> uint64_t { return v.cSmall(); })},
        {"clen", 78, 4, get<V>([](const V& v) -> uint64_t { return v.cContentLength(); })},
        {"o3", 72, 2, get<V>([](const V& v) -> uint64_t { return v.oSmall3(); })},
        {"o2", 74, 2, get<V>([](const V& v) -> uint64_t { return v.oSmall2(); })},
        {"o1", 76, 2, get<V>([](const V& v) -> uint64_t { return v.oSmall1(); })},
        {"olen", 334, 4, get<V>([](const V& v) -> uint64_t { return v.oContentLength(); })},
        {"pu", 72, 2, get<V>([](const V& v) -> uint64_t { return v.puSmall(); })},
        {"pulen", 330, 4, get<V>([](const V& v) -> uint64_t { return v.puContentLength(); })},
    });
}

TEST(RecordLayout, TrafficFields)
{
    using V = layout::TrafficView;
    // The 8-byte counters at 40 and 48 are joined from eight little-endian bytes. The cut case for
    // down leaves 55 bytes, so a partial counter must still read 0.
    checkFields(64, {
        {"user", 12, 4, get<V>([](const V& v) -> uint64_t { return v.userCrc(); })},
        {"group", 16, 4, get<V>([](const V& v) -> uint64_t { return v.groupCrc(); })},
        {"host", 20, 4, get<V>([](const V& v) -> uint64_t { return v.hostIp(); })},
        {"w24", 24, 4, get<V>([](const V& v) -> uint64_t { return v.word24(); })},
        {"serv", 28, 4, get<V>([](const V& v) -> uint64_t { return v.servCrc(); })},
        {"app", 32, 4, get<V>([](const V& v) -> uint64_t { return v.appCrc(); })},
        {"line", 36, 4, get<V>([](const V& v) -> uint64_t { return v.lineNo(); })},
        {"up", 40, 8, get<V>([](const V& v) -> uint64_t { return v.upStreamFlux(); })},
        {"down", 48, 8, get<V>([](const V& v) -> uint64_t { return v.downStreamFlux(); })},
    });
}

TEST(RecordLayout, OnlineTimeFields)
{
    using V = layout::OnlineTimeView;
    // The first three words match the traffic layout, but serv and app move down to 24 and 28.
    // contentLength at 56 is the length prefix that content() uses.
    checkFields(64, {
        {"user", 12, 4, get<V>([](const V& v) -> uint64_t { return v.userCrc(); })},
        {"group", 16, 4, get<V>([](const V& v) -> uint64_t { return v.groupCrc(); })},
        {"host", 20, 4, get<V>([](const V& v) -> uint64_t { return v.hostIp(); })},
        {"serv", 24, 4, get<V>([](const V& v) -> uint64_t { return v.servCrc(); })},
        {"app", 28, 4, get<V>([](const V& v) -> uint64_t { return v.appCrc(); })},
        {"n32", 32, 4, get<V>([](const V& v) -> uint64_t { return v.number32(); })},
        {"n36", 36, 4, get<V>([](const V& v) -> uint64_t { return v.number36(); })},
        {"seconds", 40, 4, get<V>([](const V& v) -> uint64_t { return v.seconds(); })},
        {"clen", 56, 4, get<V>([](const V& v) -> uint64_t { return v.contentLength(); })},
    });
}

TEST(RecordLayout, RecordWIsQFields)
{
    using W = layout::RecordWView;
    using I = layout::RecordIView;
    using S = layout::RecordSView;
    using Q = layout::RecordQView;
    // Four views share one 400-byte payload. Each signed byte goes through uint8_t so that a
    // negative value compares with the raw byte. numberAt steps 4 bytes and smallAt steps 2: for
    // I, numberAt(4) is 20 + 4 * 4 = 36 and smallAt(3) is 40 + 3 * 2 = 46. For S and Q, numberAt
    // starts at 12, so Q's numberAt(3) is 12 + 3 * 4 = 24.
    checkFields(400, {
        {"w108", 108, 2, get<W>([](const W& v) -> uint64_t { return v.small108(); })},
        {"w110", 110, 1, get<W>([](const W& v) -> uint64_t { return uint8_t(v.signed110()); })},
        {"w111", 111, 1, get<W>([](const W& v) -> uint64_t { return uint8_t(v.signed111()); })},
        {"w112", 112, 4, get<W>([](const W& v) -> uint64_t { return v.number112(); })},
        {"w116", 116, 4, get<W>([](const W& v) -> uint64_t { return v.number116(); })},
        {"w120", 120, 2, get<W>([](const W& v) -> uint64_t { return v.small120(); })},
        {"w122", 122, 2, get<W>([](const W& v) -> uint64_t { return v.small122(); })},
        {"i12", 12, 4, get<I>([](const I& v) -> uint64_t { return v.number(); })},
        {"i16", 16, 4, get<I>([](const I& v) -> uint64_t { return v.eventTime(); })},
        {"i20", 20, 4, get<I>([](const I& v) -> uint64_t { return v.numberAt(0); })},
        {"i36", 36, 4, get<I>([](const I& v) -> uint64_t { return v.numberAt(4); })},
        {"i40", 40, 2, get<I>([](const I& v) -> uint64_t { return v.smallAt(0); })},
        {"i46", 46, 2, get<I>([](const I& v) -> uint64_t { return v.smallAt(3); })},
        {"s12", 12, 4, get<S>([](const S& v) -> uint64_t { return v.numberAt(0); })},
        {"s28", 28, 4, get<S>([](const S& v) -> uint64_t { return v.numberAt(4); })},
        {"q12", 12, 4, get<Q>([](const Q& v) -> uint64_t { return v.numberAt(0); })},
        {"q24", 24, 4, get<Q>([](const Q& v) -> uint64_t { return v.numberAt(3); })},
        {"q28", 28, 8, get<Q>([](const Q& v) -> uint64_t { return v.counter1(); })},
        {"q36", 36, 8, get<Q>([](const Q& v) -> uint64_t { return v.counter2(); })},
    });
    std::string p = patterned(400);
    EXPECT_EQ(layout::RecordIView(view(p)).numberAt(5), 0u);  // only five numbers
    // smallAt(4) would start at 48, well inside 400 bytes, so the zero comes from the index limit,
    // not from the payload size.
    EXPECT_EQ(layout::RecordIView(view(p)).smallAt(4), 0u);
}

TEST(RecordLayout, TrafficRecordWithEmptyPayloadHasNoFields)
{
    // A null pointer with length 0 must be accepted. Every reader then gives 0 or an empty text,
    // and holds(0, 1) says not even byte 0 is present.
    layout::TrafficView v(PayloadView(nullptr, 0));
    EXPECT_EQ(v.firstWord(), 0u);
    EXPECT_EQ(v.upStreamFlux(), 0u);
    EXPECT_EQ(v.timeOfDay(), "");
    EXPECT_FALSE(v.payload().holds(0, 1));
}

TEST(RecordLayout, ActionPayloadOfSeventyTwoBytesHasHeaderButNoTail)
{
    // Exactly 72 zero bytes. netAction 3 is written at 40, and the eight time characters at 44 are
    // followed by a zero at 52, which ends the text. The tail readers must give empty results.
    std::string p(72, '\0');
    encodeU32(p.data() + 40, 3);
    std::memcpy(p.data() + 44, "12:34:56", 8);
    layout::ActionView v(view(p));
    EXPECT_TRUE(v.hasHeader());
    EXPECT_FALSE(v.hasTail());
    EXPECT_EQ(v.netAction(), 3);
    EXPECT_EQ(v.timeOfDay(), "12:34:56");
    EXPECT_EQ(v.mText1(), "");
    EXPECT_EQ(v.cNumber(), 0u);

    // One byte short of 72 loses the whole header. One byte past 72 is enough for hasTail.
    layout::ActionView shorter(PayloadView(p.data(), 71));
    EXPECT_FALSE(shorter.hasHeader());
    std::string p73 = p + "x";
    layout::ActionView longer(view(p73));
    EXPECT_TRUE(longer.hasTail());
}

TEST(RecordLayout, NegativeNetActionIsSigned)
{
    std::string p(72, '\0');
    // The word 0xFFFFFFFF must read back as -1, so netAction takes the word as signed 32-bit.
    encodeU32(p.data() + 40, uint32_t(-1));
    EXPECT_EQ(layout::ActionView(view(p)).netAction(), -1);
}

TEST(RecordLayout, OnlineTimeWithContentLengthZeroHasEmptyContent)
{
    // The 60 bytes end exactly after the length field at 56, so there are no content bytes to
    // return.
    std::string p(60, '\0');
    encodeU32(p.data() + 40, 3600);
    layout::OnlineTimeView v(view(p));
    EXPECT_EQ(v.seconds(), 3600u);
    EXPECT_EQ(v.contentLength(), 0u);
    EXPECT_EQ(v.content(), "");
}

TEST(RecordLayout, ContentIsCutAtThePayloadEnd)
{
    std::string p(60, '\0');
    encodeU32(p.data() + 56, 10);
    p += "abcdefghij";
    // The content starts at 60, right after its length. A claimed length larger than the rest is
    // clamped to the bytes present, and a smaller one takes a prefix.
    EXPECT_EQ(layout::OnlineTimeView(view(p)).content(), "abcdefghij");
    encodeU32(p.data() + 56, 1000);  // claims more than is there
    EXPECT_EQ(layout::OnlineTimeView(view(p)).content(), "abcdefghij");
    encodeU32(p.data() + 56, 4);
    EXPECT_EQ(layout::OnlineTimeView(view(p)).content(), "abcd");
    // With length 0 the content ends at the first NUL. With a nonzero length the NUL is kept as an
    // ordinary byte.
    std::string withNul = p.substr(0, 60) + std::string("ab\0cd", 5);
    encodeU32(withNul.data() + 56, 0);  // no length: up to the NUL
    EXPECT_EQ(layout::OnlineTimeView(view(withNul)).content(), "ab");
    encodeU32(withNul.data() + 56, 5);  // a length: the bytes as they are
    EXPECT_EQ(layout::OnlineTimeView(view(withNul)).content(), std::string("ab\0cd", 5));
}

TEST(RecordLayout, QueueCountersReadFromAFourByteAlignedPayload)
{
    // payload is set 4 bytes into 8-aligned storage, so its start is 4-byte aligned but not 8-byte
    // aligned.
    alignas(8) unsigned char storage[96] = {};
    unsigned char* payload = storage + 4;  // 4-byte aligned, not 8
    std::string time = "07:08:09";
    encodeU64(payload + 28, 0x1122334455667788ull);
    // The high word of all ones and the low word of 1 show that both 32-bit halves are joined in
    // the right order, without sign extension.
    encodeU64(payload + 36, 0xFFFFFFFF00000001ull);
    std::memcpy(payload + 48, time.data(), time.size());
    // The length 48 + 8 = 56 ends the payload exactly at the end of the time text.
    layout::RecordQView v(PayloadView(payload, 48 + uint32_t(time.size())));
    EXPECT_EQ(v.counter1(), 0x1122334455667788ull);
    EXPECT_EQ(v.counter2(), 0xFFFFFFFF00000001ull);
    EXPECT_EQ(v.timeOfDay(), "07:08:09");  // no NUL: ends with the payload
}

TEST(RecordLayout, FixedTextsEndAtTheirNulOrTheFieldNeverTheNextField)
{
    // The filler x leaves the NUL as the only end, so W's text from 12 must stop after hello.
    std::string p(400, 'x');
    std::memcpy(p.data() + 12, "hello\0junk", 10);
    layout::RecordWView w(view(p));
    EXPECT_EQ(w.text(), "hello");
    std::string full(400, 'y');  // no NUL anywhere
    // With no NUL at all, each fixed text stops at its field's width (96, 252 or 20 bytes), never
    // running into the next field.
    EXPECT_EQ(layout::RecordWView(view(full)).text(), std::string(96, 'y'));
    EXPECT_EQ(layout::RecordSView(view(full)).text2(), std::string(252, 'y'));
    EXPECT_EQ(layout::RecordSView(view(full)).text3(), std::string(20, 'y'));
    // A fixed text cut by the payload end.
    EXPECT_EQ(layout::RecordIView(PayloadView(full.data(), 100)).text1(), std::string(52, 'y'));
    EXPECT_EQ(layout::RecordIView(PayloadView(full.data(), 100)).text2(), "");
}

TEST(RecordLayout, TextsOfTheActionTails)
{
    // The m tail puts text1 at 72, text2 at 332, the length at 592 and the content at 596. The
    // zero filler ends each text.
    std::string p(700, '\0');
    std::memcpy(p.data() + 72, "first", 5);
    std::memcpy(p.data() + 332, "second", 6);
    encodeU32(p.data() + 592, 3);
    std::memcpy(p.data() + 596, "xyz", 3);
    layout::ActionView m(view(p));
    EXPECT_EQ(m.mText1(), "first");
    EXPECT_EQ(m.mText2(), "second");
    EXPECT_EQ(m.mContent(), "xyz");

    // The o tail puts its text at 78, its length at 334 and its content right after it at 338.
    std::string o(400, '\0');
    std::memcpy(o.data() + 78, "otext", 5);
    encodeU32(o.data() + 334, 2);
    std::memcpy(o.data() + 338, "ok", 2);
    EXPECT_EQ(layout::ActionView(view(o)).oText(), "otext");
    EXPECT_EQ(layout::ActionView(view(o)).oContent(), "ok");

    // The pu length sits at 330 but the content starts at 338, so the four bytes at 334 must be
    // skipped.
    std::string u(400, '\0');
    std::memcpy(u.data() + 74, "ptext", 5);
    encodeU32(u.data() + 330, 4);
    std::memcpy(u.data() + 334, "SKIP", 4);  // four bytes between length and content
    std::memcpy(u.data() + 338, "body", 4);
    EXPECT_EQ(layout::ActionView(view(u)).puText(), "ptext");
    EXPECT_EQ(layout::ActionView(view(u)).puContent(), "body");

    // The c length at 78 is followed at once by its content at 82, which fits within the 90 bytes.
    std::string c(90, '\0');
    encodeU32(c.data() + 78, 5);
    std::memcpy(c.data() + 82, "ccccc", 5);
    EXPECT_EQ(layout::ActionView(view(c)).cContent(), "ccccc");
}

TEST(RecordLayout, TrafficTimeTextRunsToItsNul)
{
    // The time text starts at 56 and stops at its NUL, so the zz after it is not read.
    std::string p(56, '\0');
    p += std::string("23:59:59\0zz", 11);
    EXPECT_EQ(layout::TrafficView(view(p)).timeOfDay(), "23:59:59");
}
