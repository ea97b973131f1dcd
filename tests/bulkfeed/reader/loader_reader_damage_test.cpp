// Damage in the store: a damaged block or record gives up the rest of its file once a later file
// exists, and never before; a file whose complete header is wrong is skipped. Record numbers
// stay the same however often the damaged part is met again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulkfeed/reader/loader_reader.h"
#include "support/bulkfeed/loader_day.h"
#include "support/bulkfeed/source_log.h"
#include "support/run_log_capture.h"

namespace {

const char* const kSource = "loaderreader";

std::vector<uint32_t> range(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> v;
    for (uint32_t i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

struct DamageCase {
    const char* name;
    lsw::BlockDamage damage;
    bool compressed;
    std::vector<uint32_t> handedOut;  // sequences of the damaged block (21..24) still handed out
    const char* message;              // how the reader's own line about it begins
};

// File 0: a good block (sequences 1..4), the damaged block (21..24), a good block (41..44) that
// lies behind the damage. File 1: a good block (61..64).
void writeDamagedFile(const LoaderDay& day, const DamageCase& c)
{
    lsw::BlockSpec damaged = sequencedBlock('F', 21, 4, c.compressed);
    damaged.damage = c.damage;
    damaged.damagedRecord = 2;
    day.writeData('F', 0, {sequencedBlock('F', 1, 4), damaged, sequencedBlock('F', 41, 4, true)});
}

class LoaderReaderDamage : public ::testing::TestWithParam<DamageCase> {};

}  // namespace

TEST_P(LoaderReaderDamage, RestOfTheFileIsSkippedOnlyOnceTheNextFileExists)
{
    const DamageCase& c = GetParam();
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    LoaderDay day;
    writeDamagedFile(day, c);
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('F').c_str()), 0);
    ASSERT_EQ(r.read(), 0);
    const FileStatus afterFirst = r->committed();

    // No later file: the type has no more data now; the position stays before the damage and
    // nothing behind the damage is read, however often the driver asks.
    EXPECT_EQ(r.drain(), 2);
    EXPECT_EQ(r.drain(), 2);
    std::vector<uint32_t> expected = range(1, 4);
    expected.insert(expected.end(), c.handedOut.begin(), c.handedOut.end());
    EXPECT_EQ(r.sequences(), expected);
    EXPECT_EQ(r->committed(), afterFirst);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource, c.message, false)) << log.text();
    EXPECT_EQ(r->dateHaveMoreData(), 0);

    // The next file appears: the rest of file 0 is given up, numbers go on after the records
    // handed out before the damage.
    day.writeData('F', 1, {sequencedBlock('F', 61, 4)});
    EXPECT_EQ(r->dateHaveMoreData(), 1);
    EXPECT_EQ(r.drain(), 2);
    expected.insert(expected.end(), {61, 62, 63, 64});
    EXPECT_EQ(r.sequences(), expected);
    EXPECT_EQ(r.numbers(), range(1, uint32_t(expected.size())));
    EXPECT_EQ(r->committed().fileid, 1u);

    // A reader that starts again from the position before the damage (nothing was saved) hands
    // out the same records under the same numbers.
    ReaderUnderTest again;
    ASSERT_EQ(again->open(day.typeDirectory('F').c_str()), 0);
    EXPECT_EQ(again.drain(), 2);
    EXPECT_EQ(again.sequences(), r.sequences());
    EXPECT_EQ(again.numbers(), r.numbers());
}

INSTANTIATE_TEST_SUITE_P(
    Damage, LoaderReaderDamage,
    ::testing::Values(DamageCase{"BadRecordCrc", lsw::BlockDamage::BadRecordCrc, false, {21, 22}, "crc not match"},
                      DamageCase{"PayloadPastEnd", lsw::BlockDamage::PayloadPastEnd, true, {21, 22, 23},
                                 "find no udp packet!!!"},
                      DamageCase{"BadBlockHeader", lsw::BlockDamage::BadBlockHeader, false, {},
                                 "readBlockHeaderNoWait fail, F 0 "},
                      DamageCase{"RawSizeMismatch", lsw::BlockDamage::RawSizeMismatch, true, {},
                                 "uncompress fail, ret 0, rawSize "}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// Files 0, 1 and 3 exist, file 1's header is wrong and file 2 is missing: file 1 is skipped with
// its message and the type has no more data; file 3 is not read.
TEST(LoaderReaderFiles, WrongHeaderIsSkippedAndAGapEndsTheType)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    LoaderDay day;
    day.writeData('I', 0, {sequencedBlock('I', 1, 3)});
    day.writeData('I', 1, {sequencedBlock('I', 11, 3)});
    std::string bytes = readFile(day.dataFile('I', 1));
    bytes[0] = 0x11;
    writeFile(day.dataFile('I', 1), bytes);
    day.writeData('I', 3, {sequencedBlock('I', 31, 3)});
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('I').c_str()), 0);
    EXPECT_EQ(r.drain(), 2);
    EXPECT_EQ(r.sequences(), range(1, 3));
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource,
                              "getFileHeader fail -9999, try to jump to next file 2 " + day.typeDirectory('I') + " I"))
        << log.text();
    EXPECT_EQ(r->committed().fileid, 0u);

    // Once file 2 is there the reader goes on with it, past the skipped file, and then file 3.
    day.writeData('I', 2, {sequencedBlock('I', 21, 3)});
    EXPECT_EQ(r.drain(), 2);
    std::vector<uint32_t> expected = {1, 2, 3, 21, 22, 23, 31, 32, 33};
    EXPECT_EQ(r.sequences(), expected);
    EXPECT_EQ(r.numbers(), range(1, 9));
}

// A status that points into a file with a wrong header moves on to the next file at its start.
TEST(LoaderReaderFiles, SavedPositionInAFileWithAWrongHeaderStartsTheNextFileAtItsHeader)
{
    LoaderDay day;
    day.writeData('Q', 0, {sequencedBlock('Q', 1, 3), sequencedBlock('Q', 4, 3)});
    day.writeData('Q', 1, {sequencedBlock('Q', 11, 2)});
    std::string bytes = readFile(day.dataFile('Q', 0));
    bytes[3] = 0;
    writeFile(day.dataFile('Q', 0), bytes);
    day.saveStatus('Q', FileStatus{0, 500, 3});
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('Q').c_str()), 0);
    EXPECT_EQ(r->readPosition(), (FileStatus{1, 28, 3}));
    EXPECT_EQ(r.drain(), 2);
    EXPECT_EQ(r.sequences(), (std::vector<uint32_t>{11, 12}));
    EXPECT_EQ(r.numbers(), (std::vector<uint32_t>{4, 5}));
}
