// The loader's per-type reader: opening at the saved position, one block per call, record
// numbering, the action-result filter, and the framing edge cases of the store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulkfeed/reader/loader_reader.h"
#include "common/logstore/byte_codec.h"
#include "common/logstore/log_store_format.h"
#include "common/logstore/record_layout.h"
#include "common/platform/directory.h"
#include "support/bulkfeed/loader_day.h"
#include "support/bulkfeed/source_log.h"
#include "support/run_log_capture.h"
#include "tools/logstore_writer/payload_builder.h"

namespace {

const char* const kSource = "loaderreader";

std::vector<uint32_t> range(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> v;
    for (uint32_t i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

// An action record (type 2) with the given result and payload length (at least 44 bytes to
// hold the result; shorter payloads carry no result).
lsw::Record actionRecord(int32_t result, uint32_t sequence, uint32_t length = layout::action::kHeaderSize)
{
    lsw::PayloadBuilder b(length);
    b.u32(layout::common::kFirstWord, 0xEEEEEEEE).u32(layout::common::kSecondWord, 7);
    if (length >= 12)
        b.u32(layout::common::kThirdWord, sequence);
    if (length >= layout::action::kNetAction + 4)
        b.u32(layout::action::kNetAction, uint32_t(result));
    std::string p = b.take();
    p.resize(length);
    return lsw::Record{layout::kActionM, p};
}

lsw::BlockSpec blockOf(char letter, std::vector<lsw::Record> records, bool compressed = false)
{
    lsw::BlockSpec spec;
    spec.blockType = uint32_t(logstore::logTypeIndex(letter));
    spec.records = std::move(records);
    spec.compressed = compressed;
    return spec;
}

}  // namespace

TEST(LoaderReaderOpen, MissingStatusStartsAtFirstRecordWithoutAMessage)
{
    RunLogCapture log;
    LoaderDay day;
    day.writeData('F', 0, {sequencedBlock('F', 1, 3)});
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('F').c_str()), 0);
    EXPECT_EQ(r->readPosition(), (FileStatus{0, 28, 0}));
    EXPECT_EQ(r->committed(), (FileStatus{0, 28, 0}));
    EXPECT_EQ(r->processedId(), 0u);
    EXPECT_EQ(r->typeLetter(), 'F');
    EXPECT_STREQ(r->tag(), "lsgen");
    EXPECT_EQ(countLinesWith(log.text(), " e "), 0) << log.text();
    EXPECT_TRUE(platform::isDirectory(day.dayDirectory() + "/read_status"));
}

TEST(LoaderReaderOpen, NothingToOpenLeavesTheReaderClosed)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    LoaderDay day;
    ReaderUnderTest r;
    // No day directory at all.
    EXPECT_EQ(r->open(day.typeDirectory('A').c_str()), 2);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_DETAIL, kSource, day.dayDirectory() + " not exsit")) << log.text();
    // A day without file 0 of the type.
    day.writeData('T', 0, {sequencedBlock('T', 1, 1)});
    EXPECT_EQ(r->open(day.typeDirectory('A').c_str()), 2);
    EXPECT_FALSE(r->isFileOpen());
    // Buffers not lent, or no path: a failure, not an empty type.
    LoaderReader bare;
    EXPECT_EQ(bare.open(day.typeDirectory('T').c_str()), 3);
    EXPECT_EQ(r->open(nullptr), 3);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource, "param invalid"));
}

// A status file that cannot be trusted makes the type start again from its first record: the
// records are read again rather than skipped.
TEST(LoaderReaderOpen, BrokenStatusFileRestartsTheTypeWithAMessage)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string good(16, '\0');
    const std::vector<Case> cases = {{"fifteen bytes", std::string(15, '\0')}, {"crc mismatch", good}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunLogCapture log;
        ScopedSourcePrefix prefix;
        LoaderDay day;
        day.writeData('F', 0, {sequencedBlock('F', 1, 2)});
        day.saveStatus('F', FileStatus{0, 28, 0});
        std::string bytes = c.bytes;
        if (bytes.size() == 16)
            encodeU32(bytes.data() + 8, 999);  // offset changed after the CRC was taken
        writeFile(day.statusFile('F'), bytes);
        ReaderUnderTest r;
        ASSERT_EQ(r->open(day.typeDirectory('F').c_str()), 0);
        EXPECT_EQ(r->readPosition(), (FileStatus{0, 28, 0}));
        EXPECT_EQ(countLinesWith(log.text(), "set to default and reload all"), 1) << log.text();
        EXPECT_EQ(r.drain(), 2);
        EXPECT_EQ(r.numbers(), range(1, 2));
    }
}

TEST(LoaderReaderOpen, ResumesAtTheSavedPositionAndCountsOn)
{
    LoaderDay day;
    day.writeData('F', 0, {sequencedBlock('F', 1, 4), sequencedBlock('F', 5, 3, true)});
    uint64_t secondBlock = 0;
    {
        ReaderUnderTest r;
        ASSERT_EQ(r->open(day.typeDirectory('F').c_str()), 0);
        ASSERT_EQ(r.read(), 0);
        secondBlock = r->committed().offset;
        ASSERT_EQ(r->saveReadStatus(4), 0);
    }
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('F').c_str()), 0);
    EXPECT_EQ(r->readPosition(), (FileStatus{0, uint32_t(secondBlock), 4}));
    EXPECT_EQ(r->processedId(), 4u);
    EXPECT_EQ(r.drain(), 2);
    EXPECT_EQ(r.sequences(), range(5, 7));
    EXPECT_EQ(r.numbers(), range(5, 7));
}

// Every entry is the record's type, length and payload, with the count written over the
// first word; the count goes on across blocks and files.
TEST(LoaderReaderRead, OneBlockPerCallNumberedAcrossFiles)
{
    LoaderDay day;
    lsw::BlockSpec first = sequencedBlock('T', 1, 3);
    day.writeData('T', 0, {first, sequencedBlock('T', 4, 2, true)});
    day.writeData('T', 1, {sequencedBlock('T', 6, 5)});
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('T').c_str()), 0);
    ASSERT_EQ(r.read(), 0);
    ASSERT_EQ(r.entries().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.entries()[i].type, first.records[i].type);
        std::string expected = first.records[i].payload;
        encodeU32(expected.data(), uint32_t(i + 1));
        EXPECT_EQ(r.entries()[i].payload, expected);
    }
    EXPECT_EQ(r->committed().recordid, 3u);
    EXPECT_EQ(r.drain(), 2);
    EXPECT_EQ(r.sequences(), range(1, 10));
    EXPECT_EQ(r.numbers(), range(1, 10));
    EXPECT_EQ(r->committed(), r->readPosition());
    EXPECT_EQ(r->committed().fileid, 1u);
}

// Only action records whose result is 2, 3 or 4 are handed out; the others take no number. A
// payload too short for the action header is skipped the same way and never read past.
TEST(LoaderReaderRead, ActionRecordsOutsideResultsTwoToFourAreDroppedUnnumbered)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    LoaderDay day;
    day.writeData('A', 0, {blockOf('A', {actionRecord(3, 1), actionRecord(1, 2), actionRecord(5, 3), actionRecord(2, 4),
                                          actionRecord(4, 5, 71), actionRecord(4, 6, 8), actionRecord(4, 7, 400)})});
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('A').c_str()), 0);
    EXPECT_EQ(r.drain(), 2);
    EXPECT_EQ(r.sequences(), (std::vector<uint32_t>{1, 4, 7}));
    EXPECT_EQ(r.numbers(), range(1, 3));
    EXPECT_EQ(r->committed().recordid, 3u);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource, "net action invalid 1, skip this record"));
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource, "net action invalid 5, skip this record"));
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource, "action record too short 71, skip this record"));
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource, "action record too short 8, skip this record"));
}

// Types 5, 12 and 13 (and 0, 16) are counted but keep their payload; a numbered type whose
// payload is shorter than a number keeps its bytes too (nothing is written past its end).
TEST(LoaderReaderRead, UnnumberedTypesAndShortPayloadsKeepTheirBytesButCount)
{
    LoaderDay day;
    std::vector<lsw::Record> records = {{12, "\x01\x02\x03\x04\x05"}, {1, "ab"}, {5, "zzzz"}, {0, "qqqq"},
                                        {16, "rrrr"},                  {13, ""},   {1, "wxyz"}};
    day.writeData('F', 0, {blockOf('F', records)});
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('F').c_str()), 0);
    EXPECT_EQ(r.drain(), 2);
    ASSERT_EQ(r.entries().size(), records.size());
    for (size_t i = 0; i + 1 < records.size(); ++i) {
        EXPECT_EQ(r.entries()[i].type, records[i].type);
        EXPECT_EQ(r.entries()[i].payload, records[i].payload) << i;
    }
    EXPECT_EQ(r.entries().back().number(), 7u);
    EXPECT_EQ(r->committed().recordid, 7u);
}

TEST(LoaderReaderRead, HeaderOnlyFileAndTrailingBytesEndNormally)
{
    RunLogCapture log;
    LoaderDay day;
    lsw::BlockSpec block = sequencedBlock('W', 1, 2);
    block.trailing = std::string(11, '\x7f');
    day.writeData('W', 0, {block});
    day.writeData('W', 1, {});
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('W').c_str()), 0);
    EXPECT_EQ(r.drain(), 2);
    EXPECT_EQ(r.sequences(), range(1, 2));
    EXPECT_EQ(r->readPosition(), (FileStatus{1, 28, 2}));
    EXPECT_EQ(countLinesWith(log.text(), " e "), 0) << log.text();
}

// The largest block the store allows, stored and compressed: its records fill the 2 MiB raw
// buffer exactly, and their entries (4 bytes shorter each) fit the 2 MiB output.
TEST(LoaderReaderRead, BlockOfExactlyTwoMebibytesIsReadWhole)
{
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "stored");
        LoaderDay day;
        const uint32_t records = 64;
        const uint32_t framed = logstore::kMaxBlockSize / records;
        lsw::BlockSpec spec;
        spec.blockType = uint32_t(logstore::logTypeIndex('S'));
        spec.compressed = compressed;
        for (uint32_t i = 0; i < records; ++i) {
            std::string payload(framed - logstore::kRecordHeaderSize, char('a' + i % 26));
            encodeU32(payload.data() + 8, i + 1);
            spec.records.push_back({layout::kRecordS, payload});
        }
        ASSERT_EQ(lsw::encodeBody(spec).size(), logstore::kMaxBlockSize);
        day.writeData('S', 0, {spec});
        ReaderUnderTest r;
        ASSERT_EQ(r->open(day.typeDirectory('S').c_str()), 0);
        ASSERT_EQ(r.read(), 0);
        EXPECT_EQ(r.lastLength(), logstore::kMaxBlockSize - 4 * records);
        EXPECT_EQ(r.sequences(), range(1, records));
        EXPECT_EQ(r->committed().recordid, records);
        EXPECT_EQ(r.drain(), 2);
    }
}
