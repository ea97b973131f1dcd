#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "common/text/string_convertor.h"

namespace {

// The alarm text of the completeness check, in GBK (code page 936) and in UTF-8.
const std::string kAlarmGbk =
    "\xb7\xa2\xcf\xd6\xc8\xd5\xd6\xbe\xce\xc4\xbc\xfe\xc8\xb1\xca\xa7\xa3\xac\xc7\xeb\xc1\xaa"
    "\xcf\xb5" "Quorlen" "\xcf\xe0\xb9\xd8\xbf\xcd\xb7\xfe\xc8\xcb\xd4\xb1\xb4\xa6\xc0\xed\xa3\xa1";
const std::string kAlarmUtf8 = "发现日志文件缺失，请联系Quorlen相关客服人员处理！";

std::string convert(const char* from, const char* to, const std::string& input)
{
    CStringConvertor convertor(from, to);
    std::string out = "left over from before";
    convertor.convert(input.data(), input.size(), out);
    return out;
}

std::string repeat(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

struct Case {
    const char* name;
    const char* from;
    const char* to;
    std::string input;
    std::string expected;
};

// Cases are shown by name in test listings, not as raw bytes.
inline void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Conversion : public ::testing::TestWithParam<Case> {};

TEST_P(Conversion, GivesExpectedBytes)
{
    const Case& c = GetParam();
    EXPECT_EQ(convert(c.from, c.to, c.input), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Conversion,
    ::testing::Values(
        Case{"EmptyStaysEmpty", "utf-8", "gbk", "", ""},
        Case{"Utf8ToGbk", "utf-8", "gbk", kAlarmUtf8, kAlarmGbk},
        Case{"GbkToUtf8", "gbk", "utf-8", kAlarmGbk, kAlarmUtf8},
        // "发现" with the last character cut after its first byte
        Case{"BrokenUtf8TailDropped", "utf-8", "gbk", "\xe5\x8f\x91\xe7", "\xb7\xa2"},
        Case{"BrokenUtf8TailOfTwoBytesDropped", "utf-8", "gbk", "ab\xe7\x8e", "ab"},
        Case{"BrokenGbkTailDropped", "gbk", "utf-8", "\xb7\xa2\xcf", "\xe5\x8f\x91"},
        Case{"InvalidUtf8ByteLeftOut", "utf-8", "gbk", "abc\xff" "def", "abcdef"},
        Case{"InvalidBytesAtStartLeftOut", "utf-8", "gbk", "\x80\x80xyz", "xyz"},
        // U+1F600 has no GBK form
        Case{"UnmappableCharacterLeftOut", "utf-8", "gbk", "a\xf0\x9f\x98\x80" "b", "ab"},
        Case{"SameNamesCopyBytes", "gbk", "gbk", "\xb7\xa2\xff\xcf", "\xb7\xa2\xff\xcf"},
        Case{"SameNamesCopyEmpty", "utf-8", "utf-8", "", ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(StringConvertor, LongTextArrivesWholeAcrossChunks)
{
    // 200 x 70 bytes of UTF-8 become 200 x 49 bytes of GBK: several 4096-byte chunks each way.
    std::string utf8 = repeat(kAlarmUtf8, 200);
    std::string gbk = repeat(kAlarmGbk, 200);
    ASSERT_GT(gbk.size(), 2 * CStringConvertor::kChunkSize);
    EXPECT_EQ(convert("utf-8", "gbk", utf8), gbk);
    EXPECT_EQ(convert("gbk", "utf-8", gbk), utf8);
}

TEST(StringConvertor, InvalidBytesSpreadOverLongTextAreAllLeftOut)
{
    // An invalid byte after every text: the library reports skipped input in the middle of the
    // conversion, which must not end it.
    std::string dirty, clean;
    for (int i = 0; i < 500; ++i) {
        dirty += kAlarmUtf8 + "\xff";
        clean += kAlarmGbk;
    }
    EXPECT_EQ(convert("utf-8", "gbk", dirty), clean);
}

TEST(StringConvertor, ConverterIsReusable)
{
    CStringConvertor convertor("utf-8", "gbk");
    std::string out;
    convertor.convert("\xe5\x8f\x91\xe7", 4, out);  // leaves a broken tail behind
    EXPECT_EQ(out, "\xb7\xa2");
    convertor.convert(kAlarmUtf8, out);
    EXPECT_EQ(out, kAlarmGbk);
}

TEST(StringConvertor, InactiveOnlyForEqualNames)
{
    EXPECT_FALSE(CStringConvertor("gbk", "gbk").active());
    EXPECT_TRUE(CStringConvertor("gbk", "utf-8").active());
}

TEST(StringConvertor, UnknownEncodingThrowsWithNames)
{
    try {
        CStringConvertor convertor("utf-8", "no-such-code");
        FAIL() << "no exception";
    } catch (const CStringConvertor::CBadEncoding& e) {
        EXPECT_STREQ(e.what(), "can't convert from utf-8 to no-such-code");
    }
    EXPECT_THROW(CStringConvertor("no-such-code", "gbk"), std::runtime_error);
}

}  // namespace
