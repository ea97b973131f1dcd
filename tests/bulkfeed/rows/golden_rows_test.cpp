// The rows of every record type, byte for byte, as written by hand from the record layouts:
// a wrong offset, a wrong column order, a wrong width or a lost separator shows here.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/logstore/record_layout.h"
#include "support/bulkfeed/formatter_fixture.h"

namespace {

using namespace layout;

// An empty subclass gives these tests their own suite name while they share FormatterTest's
// formatter, scratch directory and helpers such as parse, samplePayload and readFile.
class GoldenRows : public FormatterTest {};

TEST_F(GoldenRows, OneRecordOfEveryTypeGivesItsExactRows)
{
    // The block holds one record of each of the twelve types that give rows. The second argument
    // of samplePayload comes out as the second column of every row, which is what tells the
    // records apart.
    EntryBlock block;
    block.add(kActionM, samplePayload(kActionM, 7))
        .add(kActionC, samplePayload(kActionC, 8))
        .add(kActionO, samplePayload(kActionO, 9))
        .add(kActionP, samplePayload(kActionP, 10))
        .add(kActionU, samplePayload(kActionU, 12))
        .add(kTraffic, samplePayload(kTraffic, 1))
        .add(kRecordW, samplePayload(kRecordW, 3))
        .add(kRecordI, samplePayload(kRecordI, 4))
        .add(kOnlineTime, samplePayload(kOnlineTime, 6))
        .add(kOnlineTimeContent, samplePayload(kOnlineTimeContent, 15))
        .add(kRecordS, samplePayload(kRecordS, 11))
        .add(kRecordQ, samplePayload(kRecordQ, 14));
    // parse returns 0 only when every entry was framed and all of its rows were written.
    ASSERT_EQ(parse(block), 0);

    // Each of the five action types writes an A row as well as a row of its own letter. The A rows
    // differ only in the record number, so they are built from one head and one tail: eight header
    // numbers, the time text 09:07:59, then six more numbers.
    const char* actionTail = "\t36\t3\t56\t60\t64\t68\n";
    const std::string actionHead = "\t1003\t0\t12\t16\t20\t24\t28\t32\t09:07:59";
    // Types 6 and 15 both write to T, and the record without content ends in an empty column. F
    // and Q end with the time text and its five-minute slot: 13:27:44 gives 13*12 + 27/5 = 161,
    // and 23:59:59 gives 287. The 64-bit columns carry a high half, so a counter cut to 32 bits
    // shows at once: 4294967336 is 2^32 + 40.
    const std::map<char, std::string> expected = {
        {'A', "\\N\t7" + actionHead + actionTail + "\\N\t8" + actionHead + actionTail + "\\N\t9" + actionHead +
                  actionTail + "\\N\t10" + actionHead + actionTail + "\\N\t12" + actionHead + actionTail},
        {'M', "\\N\t7\t1003\t0\tfirst text\t328\tsecond\t588\tcontent\n"},
        {'C', "\\N\t8\t1003\t0\t72\t76\tbytes\n"},
        {'O', "\\N\t9\t1003\t0\t760\t740\t720\totext\tabc\n"},
        {'P', "\\N\t10\t1003\t0\t72\tptext\tpcon\n"},
        {'U', "\\N\t12\t1003\t0\t72\tutext\tucon\n"},
        {'F', "\\N\t1\t1003\t0\t12\t16\t20\t24\t28\t32\t36\t4294967336\t8589934640\t13:27:44\t161\n"},
        {'W', "\\N\t3\t1003\t0\twtext\t108\t-2\t111\t112\t116\t120\t122\tlast w\n"},
        {'I', "\\N\t4\t1003\t0\t12\t20\t24\t28\t32\t36\t40\t42\t44\t46\titext1\titext2\titext3\t12:27:35\n"},
        {'T', "\\N\t6\t1003\t0\t12\t16\t20\t3600\t08:00:00\t32\t36\t24\t28\t\n"
              "\\N\t15\t1003\t0\t12\t16\t20\t3600\t08:00:00\t32\t36\t24\t28\ttcontent\n"},
        {'S', "\\N\t11\t1003\t0\t12\t16\t20\t24\t28\tstext1\tstext2\tslast\n"},
        {'Q', "\\N\t14\t1003\t0\t12\t16\t20\t24\t12884901916\t17179869220\t23:59:59\t287\n"},
    };
    // closeAndRead returns the contents of every row file, keyed by letter. A missing letter, an
    // extra letter or one wrong byte fails the whole map.
    EXPECT_EQ(formatter->closeAndRead(), expected);
    // Row files are named by letter and date in log_data/tmp of the data root.
    EXPECT_EQ(readFile(scratch / "log_data/tmp/F20101015.tmp"), expected.at('F'));
}

// A payload cut inside a field: the fields it holds are written, the others as 0 or empty, and
// nothing is read past its end.
struct ShortCase {
    // The name is shown through SCOPED_TRACE when a case fails.
    const char* name;
    // The type and record number choose the sample payload, and length is the byte count it is cut
    // to.
    uint32_t type, number, length;
    // These are the exact rows expected, keyed by file letter. Only the letters listed here may
    // appear.
    std::map<char, std::string> rows;
};

TEST_F(GoldenRows, ShortPayloadOfEveryTypeWritesTheFieldsItHolds)
{
    // fullA is the complete A row of action record 7. Other cases swap in their own number by
    // replacing its first four characters, the backslash, N, tab and 7, through substr(4).
    const std::string fullA = "\\N\t7\t1003\t0\t12\t16\t20\t24\t28\t32\t09:07:59\t36\t3\t56\t60\t64\t68\n";
    // A cut at 72 is exactly the action header, so the A row is whole and no M row is written. Two
    // bytes more give an M row with "fi". A cut inside the header words, at 6, leaves every column
    // 0 and the time empty. F cut at 61 keeps "13:27", and its slot is 0 because the seconds are
    // missing.
    const ShortCase cases[] = {
        {"F inside the first u64", kTraffic, 1, 42, {{'F', "\\N\t1\t1003\t0\t12\t16\t20\t24\t28\t32\t36\t0\t0\t\t0\n"}}},
        {"F time text cut", kTraffic, 1, 61, {{'F', "\\N\t1\t1003\t0\t12\t16\t20\t24\t28\t32\t36\t4294967336\t8589934640\t13:27\t0\n"}}},
        {"M header and two text bytes", kActionM, 7, 74, {{'A', fullA}, {'M', "\\N\t7\t1003\t0\tfi\t0\t\t0\t\n"}}},
        {"M content length beyond the payload", kActionM, 7, 599, {{'A', fullA}, {'M', "\\N\t7\t1003\t0\tfirst text\t328\tsecond\t588\tcon\n"}}},
        {"M exactly the action header", kActionM, 7, 72, {{'A', fullA}}},
        {"C inside the time text", kActionC, 8, 50, {{'A', "\\N\t8\t1003\t0\t12\t16\t20\t24\t28\t32\t09:07:\t36\t3\t0\t0\t0\t0\n"}}},
        {"C inside the header words", kActionC, 8, 6, {{'A', "\\N\t8\t0\t0\t0\t0\t0\t0\t0\t0\t\t0\t0\t0\t0\t0\t0\n"}}},
        {"C content cut", kActionC, 8, 84, {{'A', "\\N\t8" + fullA.substr(4)}, {'C', "\\N\t8\t1003\t0\t72\t76\tby\n"}}},
        {"O inside the first small number", kActionO, 9, 77, {{'A', "\\N\t9" + fullA.substr(4)}, {'O', "\\N\t9\t1003\t0\t0\t740\t720\t\t\n"}}},
        {"P before its content", kActionP, 10, 336, {{'A', "\\N\t10" + fullA.substr(4)}, {'P', "\\N\t10\t1003\t0\t72\tptext\t\n"}}},
        {"U with its small number only", kActionU, 12, 74, {{'A', "\\N\t12" + fullA.substr(4)}, {'U', "\\N\t12\t1003\t0\t72\t\t\n"}}},
        {"W between its signed bytes", kRecordW, 3, 111, {{'W', "\\N\t3\t1003\t0\twtext\t108\t-2\t0\t0\t0\t0\t0\t\n"}}},
        {"I without its event time", kRecordI, 4, 18, {{'I', "\\N\t4\t1003\t0\t12\t0\t0\t0\t0\t0\t0\t0\t0\t0\t\t\t\t00:00:00\n"}}},
        {"T shorter than the first word", kOnlineTime, 6, 2, {{'T', "\\N\t0\t0\t0\t0\t0\t0\t0\t\t0\t0\t0\t0\t\n"}}},
        {"T 15 inside the content length", kOnlineTimeContent, 15, 58, {{'T', "\\N\t15\t1003\t0\t12\t16\t20\t3600\t08:00:00\t32\t36\t24\t28\t\n"}}},
        {"S inside its second text", kRecordS, 11, 130, {{'S', "\\N\t11\t1003\t0\t12\t16\t20\t24\t28\tstext1\tst\t\n"}}},
        {"Q inside the second counter", kRecordQ, 14, 40, {{'Q', "\\N\t14\t1003\t0\t12\t16\t20\t24\t12884901916\t0\t\t0\n"}}},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh formatter for each case keeps the rows of earlier cases out of closeAndRead.
        RecordingFormatter f(scratch);
        std::string payload = samplePayload(c.type, c.number).substr(0, c.length);
        // Every sample must be longer than the cut, or the case would not test a short payload.
        ASSERT_EQ(payload.size(), c.length);
        EntryBlock block;
        block.add(c.type, payload);
        ASSERT_EQ(f.ParseBinLogs(0, block.data(), block.size()), 0);
        EXPECT_EQ(f.closeAndRead(), c.rows);
    }
}

TEST_F(GoldenRows, EmptyPayloadOfAnyTypeGivesNoRow)
{
    EntryBlock block;
    // These are the numeric codes of the twelve types that give rows, each with an empty payload.
    for (uint32_t type : {1u, 2u, 3u, 4u, 6u, 7u, 8u, 9u, 10u, 11u, 14u, 15u})
        block.add(type, "");
    ASSERT_EQ(parse(block), 0);
    EXPECT_TRUE(formatter->closeAndRead().empty());
    // A record that wrote no row does not advance the first reader's processed id.
    EXPECT_EQ(formatter->m_processedIds[0], 0u);
}

}  // namespace
