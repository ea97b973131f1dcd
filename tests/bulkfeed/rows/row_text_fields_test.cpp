// Every text field of every row under the bytes that break rows: tab, newline and backslash are
// escaped so that no column shifts and no row splits; carriage returns, GBK and whole UTF-8
// characters pass; a UTF-8 character cut short at the end is left out of escaped texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/logstore/record_layout.h"
#include "support/bulkfeed/formatter_fixture.h"

namespace {

using namespace layout;

struct TextField {
    const char* name;
    uint32_t type;
    uint32_t offset;
    char table;
    size_t column;
    size_t columns;  // columns of the row
    bool trimmed;    // texts that drop a cut last character; the others keep their bytes
    uint32_t width;  // fixed field width, 0 for texts to the end and contents
};

const TextField kFields[] = {
    {"A time", kActionC, action::kTimeOfDay, 'A', 10, 17, false, action::kTimeOfDayWidth},
    {"M first text", kActionM, tail_m::kText1, 'M', 4, 9, true, tail_m::kTextWidth},
    {"M second text", kActionM, tail_m::kText2, 'M', 6, 9, true, tail_m::kTextWidth},
    {"M content", kActionM, tail_m::kContent, 'M', 8, 9, true, 0},
    {"C content", kActionC, tail_c::kContent, 'C', 6, 7, true, 0},
    {"O text", kActionO, tail_o::kText, 'O', 7, 9, true, tail_o::kTextWidth},
    {"O content", kActionO, tail_o::kContent, 'O', 8, 9, true, 0},
    {"P text", kActionP, tail_pu::kText, 'P', 5, 7, true, tail_pu::kTextWidth},
    {"P content", kActionP, tail_pu::kContent, 'P', 6, 7, true, 0},
    {"U text", kActionU, tail_pu::kText, 'U', 5, 7, true, tail_pu::kTextWidth},
    {"U content", kActionU, tail_pu::kContent, 'U', 6, 7, true, 0},
    {"F time", kTraffic, traffic::kTimeOfDay, 'F', 13, 15, false, 0},
    {"W text", kRecordW, record_w::kText, 'W', 4, 13, true, record_w::kTextWidth},
    {"W last text", kRecordW, record_w::kLastText, 'W', 12, 13, false, 0},
    {"I first text", kRecordI, record_i::kText1, 'I', 14, 18, true, record_i::kTextWidth},
    {"I second text", kRecordI, record_i::kText2, 'I', 15, 18, true, record_i::kTextWidth},
    {"I third text", kRecordI, record_i::kText3, 'I', 16, 18, true, 0},
    {"T time", kOnlineTime, online::kTimeOfDay, 'T', 8, 14, false, online::kTimeOfDayWidth},
    {"T content", kOnlineTimeContent, online::kContent, 'T', 13, 14, true, 0},
    {"S first text", kRecordS, record_s::kText1, 'S', 9, 12, true, record_s::kText1Width},
    {"S second text", kRecordS, record_s::kText2, 'S', 10, 12, true, record_s::kText2Width},
    {"S last text", kRecordS, record_s::kText3, 'S', 11, 12, false, 0},
    {"Q time", kRecordQ, record_q::kTimeOfDay, 'Q', 10, 12, false, 0},
};

struct Special {
    const char* name;
    std::string text;
    std::string escaped;    // as an escaped text writes it
    std::string plain;      // as a text that keeps its bytes writes it
};

const Special kSpecials[] = {
    {"tab newline backslash CR", "a\tb\nc\\d\re", "a\\tb\\nc\\\\d\re", "a\\tb\\nc\\\\d\re"},
    {"trailing backslash", "end\\", "end\\\\", "end\\\\"},
    {"UTF-8 cut after its lead byte", "caf\xC3", "caf", "caf\xC3"},
    {"UTF-8 cut inside a three-byte character", "x\xE4\xB8", "x", "x\xE4\xB8"},
    {"GBK ending in a byte that reads as a lead byte", "\xC4\xE3\xBA\xC3", "\xC4\xE3\xBA", "\xC4\xE3\xBA\xC3"},
    {"GBK ending in an ASCII-range trail byte", "\xB0\x41", "\xB0\x41", "\xB0\x41"},
    {"whole UTF-8 characters", "caf\xC3\xA9\xE4\xB8\xAD", "caf\xC3\xA9\xE4\xB8\xAD", "caf\xC3\xA9\xE4\xB8\xAD"},
};

class RowTextFields : public FormatterTest {
protected:
    // The row of the field's table that the record of the field's type wrote.
    std::vector<std::string> rowFor(const TextField& field, const std::string& payload)
    {
        RecordingFormatter f(scratch);
        EntryBlock block;
        block.add(field.type, payload);
        EXPECT_EQ(f.ParseBinLogs(0, block.data(), block.size()), 0);
        std::vector<std::string> rows = f.rowsOf(field.table);
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? std::vector<std::string>() : columnsOf(rows[0]);
    }
};

TEST_F(RowTextFields, SpecialBytesInEveryTextFieldKeepTheColumns)
{
    for (const TextField& field : kFields) {
        for (const Special& special : kSpecials) {
            SCOPED_TRACE(std::string(field.name) + ": " + special.name);
            std::vector<std::string> columns = rowFor(field, samplePayload(field.type, 5, {{field.offset, special.text}}));
            ASSERT_EQ(columns.size(), field.columns);
            EXPECT_EQ(columns[field.column], field.trimmed ? special.escaped : special.plain);
        }
    }
}

TEST_F(RowTextFields, TextFillingItsWholeFieldEndsAtTheField)
{
    // Without a NUL inside the field, the text must not run on into the fields behind it.
    for (const TextField& field : kFields) {
        if (field.width == 0)
            continue;
        SCOPED_TRACE(field.name);
        const std::string full(field.width, 'x');
        std::vector<std::string> columns = rowFor(field, samplePayload(field.type, 5, {{field.offset, full}}));
        ASSERT_EQ(columns.size(), field.columns);
        EXPECT_EQ(columns[field.column], full);
    }
}

TEST_F(RowTextFields, ContentStopsAtItsFirstNul)
{
    for (const TextField& field : kFields) {
        if (field.width != 0 || !field.trimmed)
            continue;
        SCOPED_TRACE(field.name);
        std::vector<std::string> columns =
            rowFor(field, samplePayload(field.type, 5, {{field.offset, std::string("ab\0cd", 5)}}));
        ASSERT_EQ(columns.size(), field.columns);
        EXPECT_EQ(columns[field.column], "ab");
        // The cut-character trim looks at the end of what is copied, not at the bytes behind
        // the NUL.
        columns = rowFor(field, samplePayload(field.type, 5, {{field.offset, std::string("ab\xC3\0cd", 6)}}));
        ASSERT_EQ(columns.size(), field.columns);
        EXPECT_EQ(columns[field.column], "ab");
    }
}

TEST_F(RowTextFields, ContentOfLengthZeroRunsToItsNul)
{
    // C content declared 0 long: up to the NUL behind it, never past the payload.
    std::string payload = samplePayload(kActionC, 5, {{tail_c::kContent, ""}}) + std::string("xyz\0tail", 8);
    ASSERT_EQ(rowFor({"C", kActionC, 0, 'C', 6, 7, true, 0}, payload)[6], "xyz");
    std::string unterminated = samplePayload(kActionC, 5, {{tail_c::kContent, ""}}) + "open end";
    ASSERT_EQ(rowFor({"C", kActionC, 0, 'C', 6, 7, true, 0}, unterminated)[6], "open end");
}

}  // namespace
