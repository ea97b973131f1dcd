// Fixed parts of a load-file row: the builder formats numbers itself, and must write exactly the
// text printf writes for the same format, and fail exactly where the fixed-part space ends.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "bulkfeed/rows/row_builder.h"

namespace {

std::string composed(const CRowBuilder& row)
{
    std::string out(8192, '\0');
    const CRowBuilder::Layout layout = row.Compose(out.data(), out.size());
    out.resize(layout.size);
    return out;
}

template <class... Args>
void expectPrintfText(const char* format, Args... args)
{
    char expected[2048];
    const int n = std::snprintf(expected, sizeof expected, format, args...);
    ASSERT_GE(n, 0);
    CRowBuilder row;
    row.Start();
    ASSERT_TRUE(row.Fixed(format, args...)) << format;
    EXPECT_EQ(composed(row), std::string(expected, size_t(n))) << format;
}

// Fault caught: a number, sign or literal written differently from printf (a lost minus sign on
// INT_MIN, a 64-bit counter cut to 32 bits, a "%%" left doubled) changes the rows loaded.
TEST(RowBuilderFixed, WritesWhatPrintfWrites)
{
    for (unsigned u : {0u, 1u, 9u, 10u, 4294967295u, 2147483648u})
        expectPrintfText("\t%u\t", u);
    for (int d : {0, -1, 1, INT_MIN, INT_MAX, -10})
        expectPrintfText("%d", d);
    for (unsigned long long v : {0ull, 18446744073709551615ull, 4294967296ull})
        expectPrintfText("%llu\t", v);
    expectPrintfText("\\N\t%u\t%u\t%d\t%u\t%u\t%u\t%u\t%llu\t%llu\t", 7u, 4294967295u, 0, 1u, 2u, 3u, 4u,
                     18446744073709551615ull, 0ull);
    expectPrintfText("\t%s\n", "23:59:59");
    expectPrintfText("%s", "");
    expectPrintfText("100%% %u%%", 5u);
    expectPrintfText("\n");
    // Conversions the builder does not write itself still come out as printf writes them.
    expectPrintfText("%02d:%02d:%02d", 3, 4, 5);
    expectPrintfText("%x %5u %-3d| %lu %c", 255u, 42u, -1, 123456789ul, 'z');
}

// Fault caught: the fixed-part space overrun, or a row refused that printf would have fitted.
// Fixed parts fit while they leave room for a terminator, as with vsnprintf.
TEST(RowBuilderFixed, FailsExactlyWhereTheSpaceEnds)
{
    struct Case {
        const char* format;
        unsigned number;
        size_t filler;  // bytes taken before the number
        bool fits;
    };
    const size_t last = CRowBuilder::kFixedCapacity - 1;  // the most a fixed part may take
    const Case cases[] = {
        {"%u", 4294967295u, last - 10, true},   {"%u", 4294967295u, last - 9, false},
        {"%u", 0u, last - 1, true},             {"%u", 0u, last, false},
        {"x%u", 12u, last - 3, true},           {"x%u", 12u, last - 2, false},
        {"%u\t", 12u, last - 3, true},          {"%u\t", 12u, last - 2, false},
        {"%02u", 7u, last - 2, true},           {"%02u", 7u, last - 1, false},
    };
    for (const Case& c : cases) {
        CRowBuilder row;
        row.Start();
        const std::string filler(c.filler, 'f');
        ASSERT_TRUE(row.Fixed("%s", filler.c_str()));
        EXPECT_EQ(row.Fixed(c.format, c.number), c.fits) << c.format << " after " << c.filler;
        EXPECT_EQ(row.Failed(), !c.fits);
        if (c.fits) {
            char tail[32];
            const int n = std::snprintf(tail, sizeof tail, c.format, c.number);
            EXPECT_EQ(composed(row), filler + std::string(tail, size_t(n)));
        } else {
            EXPECT_EQ(row.FixedSize(), c.filler);
            EXPECT_EQ(composed(row), "");
        }
    }
}

}  // namespace
