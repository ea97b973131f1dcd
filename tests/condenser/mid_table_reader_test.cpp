// The summary builder's reader: data file and status paths, the last summarised file, readiness,
// and whole-file reads into the record buffer, with damage ending a file where it lies.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/logstore/crc.h"
#include "common/logstore/log_store_format.h"
#include "common/platform/file.h"
#include "condenser/mid_table_reader.h"
#include "support/condenser/mid_table_store.h"
#include "support/run_log_capture.h"
#include "tools/logstore_writer/block_encoder.h"

namespace {

constexpr int kDay = 20101015;

// Builds a reader on the store's device with no lent buffers, so it must own both of its own, then
// runs Init and picks the day. A failed Init is only an EXPECT here, so the caller still gets a
// reader and the test goes on to report what follows.
std::unique_ptr<CMidtableReader> makeReader(const MidtableStore& store, char type, int day = kDay)
{
    auto reader = std::make_unique<CMidtableReader>(store.device(), type, nullptr, nullptr);
    EXPECT_EQ(reader->Init(), 0);
    reader->SwitchDay(day);
    return reader;
}

// Keeps every call's result and byte count apart from the joined stream, so tests can check where
// the calls split and not only what arrived.
struct ReadOutcome {
    std::string stream;              // everything handed over, call after call
    std::vector<int> results;        // result of each call
    std::vector<uint32_t> callBytes; // byte count of each call
};

// Calls ReadRecords until it stops returning 0, as the per-file step does.
ReadOutcome readToEnd(CMidtableReader& reader, std::vector<unsigned char>& buffer)
{
    ReadOutcome out;
    buffer.resize(CMidtableReader::kRecordBufferSize);
    // The cap of 100 calls stops a reader that never reaches the end from hanging the test. A
    // stuck reader then leaves a results vector of 100 zeros that no expectation matches.
    for (int calls = 0; calls < 100; ++calls) {
        uint32_t bytes = 0;
        int rc = reader.ReadRecords(buffer.data(), bytes);
        out.results.push_back(rc);
        out.callBytes.push_back(bytes);
        // The buffer holds each record as a 4-byte length followed by its payload, and only the
        // first bytes of it count. Joining the calls gives the form that lengthPrefixed builds.
        out.stream.append(reinterpret_cast<const char*>(buffer.data()), bytes);
        if (rc != 0)
            break;
    }
    return out;
}

// Joins the records in block order, which is the order the reader must hand them over.
std::vector<lsw::Record> recordsOf(const std::vector<lsw::BlockSpec>& blocks)
{
    std::vector<lsw::Record> all;
    for (const lsw::BlockSpec& b : blocks)
        all.insert(all.end(), b.records.begin(), b.records.end());
    return all;
}

}  // namespace

TEST(MidtableReaderPaths, FileOneHundredTwentyThreeLiesInSubdirectoryOne)
{
    RunLogCapture log;
    MidtableStore store;
    // One block of 4 records, written as file 123 of type F on the test day.
    auto blocks = MidtableStore::makeBlocks('F', 1, 4, 123);
    store.writeData(kDay, 'F', 123, blocks);
    ASSERT_NE(store.dataFile(kDay, 'F', 123).find("/20101015/F/1/123.dat"), std::string::npos);

    auto reader = makeReader(store, 'F');
    // An id with no file gives kEndOfData rather than a failure, and a negative id is refused
    // before any path is built.
    EXPECT_EQ(reader->FileExists(123), 0);
    EXPECT_EQ(reader->FileExists(122), logstore::kEndOfData);
    EXPECT_EQ(reader->FileExists(-1), logstore::kInvalidArgument);
    EXPECT_TRUE(log.hasLine(2, "param invalid -1"));

    ASSERT_EQ(reader->OpenFile(123), 0);
    std::vector<unsigned char> buffer;
    ReadOutcome out = readToEnd(*reader, buffer);
    EXPECT_EQ(out.stream, lengthPrefixed(recordsOf(blocks)));
}

TEST(MidtableReaderPaths, PathThatDoesNotFitItsBufferFails)
{
    RunLogCapture log;
    // The 240-character base directory makes every path too long for the reader's buffer. Init
    // still succeeds, so the failure only shows in the calls that build a path.
    CMidtableReader reader("/tmp/" + std::string(240, 'd'), 'A', nullptr, nullptr);
    ASSERT_EQ(reader.Init(), 0);
    reader.SwitchDay(kDay);
    // The initial 7 lets a reader of the test see whether a failed GetLastFileId touches its
    // output.
    int last = 7;
    EXPECT_EQ(reader.FileExists(0), logstore::kPathTooLong);
    EXPECT_EQ(reader.GetLastFileId(last), logstore::kPathTooLong);
    EXPECT_EQ(reader.SavePos(0), logstore::kPathTooLong);
    EXPECT_EQ(reader.OpenFile(0), logstore::kPathTooLong);
    EXPECT_TRUE(log.hasLine(2, "_snprintf fail"));
}

TEST(MidtableReaderFiles, ModificationTimeOfDataFile)
{
    RunLogCapture log;
    MidtableStore store;
    store.writeData(kDay, 'T', 0);
    // The time is set on purpose so the value read back can only have come from this file.
    ASSERT_TRUE(platform::setModificationTime(store.dataFile(kDay, 'T', 0), 1300000000));
    auto reader = makeReader(store, 'T');
    time_t mtime = 0;
    ASSERT_EQ(reader->GetLastModifiedTime(0, mtime), 0);
    EXPECT_EQ(mtime, 1300000000);

    // File 1 was never written, so stat fails with errno 2, "no such file", and the path appears
    // in the log.
    EXPECT_EQ(reader->GetLastModifiedTime(1, mtime), logstore::kStatFailed);
    EXPECT_TRUE(log.hasLine(2, "stat " + store.dataFile(kDay, 'T', 1) + " fail, errno:2"));
}

TEST(MidtableReaderFiles, OpenFailuresAndRejectedHeader)
{
    RunLogCapture log;
    MidtableStore store;
    auto reader = makeReader(store, 'A');
    EXPECT_EQ(reader->OpenFile(-2), logstore::kInvalidArgument);
    EXPECT_TRUE(log.hasLine(2, "param invalid -2"));
    EXPECT_EQ(reader->OpenFile(0), logstore::kOpenFailed);
    EXPECT_TRUE(log.hasLine(2, "open " + store.dataFile(kDay, 'A', 0) + " fail"));

    // A valid file header whose first four bytes are overwritten. The log line names the expected
    // and found flags, and the open answers kEndOfData, so the file is treated as finished rather
    // than as a failure.
    std::string header = lsw::encodeFileHeader("x");
    encodeU32(header.data(), 0x12345678);
    writeFile(store.dataFile(kDay, 'A', 1), header);
    EXPECT_EQ(reader->OpenFile(1), logstore::kEndOfData);
    EXPECT_TRUE(log.hasLine(2, "file header not match, flag, E:ABCDABCD F:12345678"));

    // A file of its header alone has no records and no damage.
    writeFile(store.dataFile(kDay, 'A', 2), lsw::encodeFileHeader("x"));
    ASSERT_EQ(reader->OpenFile(2), 0);
    std::vector<unsigned char> buffer;
    ReadOutcome out = readToEnd(*reader, buffer);
    // One call with nothing handed over: the end is found at once, with no zero-result call before
    // it.
    EXPECT_EQ(out.results, std::vector<int>({logstore::kEndOfData}));
    EXPECT_EQ(out.stream, "");
}

// Reading with no file open is a failure of the caller, not an end of data: a pipeline that
// went on after a failed open must not count the file as done.
TEST(MidtableReaderFiles, ReadingWithoutOpenFileFailsWithoutEndingTheProcess)
{
    RunLogCapture log;
    MidtableStore store;
    auto reader = makeReader(store, 'A');
    ASSERT_EQ(reader->OpenFile(0), logstore::kOpenFailed);
    std::vector<unsigned char> buffer(CMidtableReader::kRecordBufferSize);
    // Starting at 99 proves that ReadRecords clears the count even when it fails.
    uint32_t bytes = 99;
    EXPECT_EQ(reader->ReadRecords(buffer.data(), bytes), logstore::kOpenFailed);
    EXPECT_EQ(bytes, 0u);
    EXPECT_TRUE(log.contains("m_fp NULL!\n"));
    EXPECT_TRUE(log.hasLine(2, "readData error -9986"));
}

TEST(MidtableReaderInit, BuffersAreLentInPairsOrOwned)
{
    RunLogCapture log;
    MidtableStore store;
    std::vector<unsigned char> compressed(logstore::kMaxBlockSize), raw(logstore::kMaxBlockSize);

    // Only one of the two buffers is lent, and Init refuses that with kInvalidArgument; lending
    // both or neither is accepted.
    CMidtableReader half(store.device(), 'A', compressed.data(), nullptr);
    EXPECT_EQ(half.Init(), logstore::kInvalidArgument);
    EXPECT_TRUE(log.hasLine(2, "param is not correct"));

    // Lent buffers are the ones the blocks are decoded into.
    auto blocks = MidtableStore::makeBlocks('A', 2, 5, 3);
    store.writeData(kDay, 'A', 0, blocks);
    CMidtableReader lent(store.device(), 'A', compressed.data(), raw.data());
    ASSERT_EQ(lent.Init(), 0);
    lent.SwitchDay(kDay);
    ASSERT_EQ(lent.OpenFile(0), 0);
    std::vector<unsigned char> buffer;
    ReadOutcome out = readToEnd(lent, buffer);
    EXPECT_EQ(out.stream, lengthPrefixed(recordsOf(blocks)));
    // After the last call, the lent raw buffer still holds the decoded body of block 1. This shows
    // the reader decodes into the caller's memory rather than into a copy of its own.
    std::string lastBody = lsw::encodeBody(blocks[1]);  // the compressed block, inflated into raw
    EXPECT_EQ(std::memcmp(raw.data(), lastBody.data(), lastBody.size()), 0);
}

TEST(MidtableReaderStatus, LastFileIdFromStatusFile)
{
    struct Case {
        const char* name;
        enum { None, Saved, BadCrc, Short } status;
        int expected;
        bool broken;
    };
    // Whatever is wrong with the status file, GetLastFileId answers 0. A missing or broken file
    // gives -1, meaning no file is summarised yet, and only a broken one is logged as to be
    // recreated.
    const Case cases[] = {
        {"no status file", Case::None, -1, false},
        {"saved file 4", Case::Saved, 4, false},
        {"bad crc", Case::BadCrc, -1, true},
        {"15 bytes", Case::Short, -1, true},
    };
    // Each case gets a fresh store and log, so a status file from one case can't reach the next.
    for (const Case& c : cases) {
        RunLogCapture log;
        MidtableStore store;
        if (c.status == Case::Saved)
            store.writeStatus(kDay, 'T', 4);
        if (c.status == Case::BadCrc)
            store.writeBrokenStatus(kDay, 'T');
        if (c.status == Case::Short)
            writeFile(store.statusFile(kDay, 'T'), std::string(15, '\x01'));
        auto reader = makeReader(store, 'T');
        // The 99 shows that even with no status file the output is overwritten, with -1.
        int last = 99;
        EXPECT_EQ(reader->GetLastFileId(last), 0) << c.name;
        EXPECT_EQ(last, c.expected) << c.name;
        EXPECT_EQ(log.hasLine(2, store.statusFile(kDay, 'T') + " is broken, will recreate"), c.broken) << c.name;
    }
}

TEST(MidtableReaderStatus, SavedPositionIsCachedUntilCloseOrDayChange)
{
    RunLogCapture log;
    MidtableStore store;
    auto reader = makeReader(store, 'F');
    ASSERT_EQ(reader->SavePos(3), 0);  // creates the status directory on the way
    EXPECT_EQ(store.savedFileId(kDay, 'F'), 3);

    // With the status file gone from disk, the only place the 3 can still come from is the
    // reader's memory.
    ASSERT_EQ(platform::removeFile(store.statusFile(kDay, 'F')), 0);
    int last = 0;
    ASSERT_EQ(reader->GetLastFileId(last), 0);
    EXPECT_EQ(last, 3) << "the saved file is remembered";

    reader->CloseReader();
    ASSERT_EQ(reader->GetLastFileId(last), 0);
    EXPECT_EQ(last, -1) << "after CloseReader the status file is read again";

    store.writeStatus(20101016, 'F', 8);
    // This save still goes to the current day. SwitchDay then drops the cached 5, so the next read
    // takes 8 from the new day's file.
    ASSERT_EQ(reader->SavePos(5), 0);
    reader->SwitchDay(20101016);
    ASSERT_EQ(reader->GetLastFileId(last), 0);
    EXPECT_EQ(last, 8) << "another day has its own status file";

    // Saving the cached position after opening a file saves that file.
    store.writeData(20101016, 'F', 9);
    ASSERT_EQ(reader->OpenFile(9), 0);
    reader->CloseFile();
    // An id of -1 saves the cached position. OpenFile(9) set that position, and CloseFile left it
    // as it was.
    ASSERT_EQ(reader->SavePos(-1), 0);
    EXPECT_EQ(store.savedFileId(20101016, 'F'), 9);
}

TEST(MidtableReaderReadiness, FileLifeRule)
{
    const time_t now = 1333000000;
    struct Case {
        time_t mtime;
        int32_t life;
        bool old;
    } cases[] = {
        {now - 301, 300, true}, {now - 300, 300, false}, {now - 10, 300, false}, {now - 400, 300, true},
        {now - 61, 60, true},   {now + 500, 60, false},  {0, 300, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMidtableReader::IsOldEnough(c.mtime, now, c.life), c.old) << c.mtime << " " << c.life;
}

TEST(MidtableReaderReadiness, NextFileMakesAFileReadyWhateverItsAge)
{
    RunLogCapture log;
    MidtableStore store;
    store.writeData(kDay, 'F', 0, 0);
    auto reader = makeReader(store, 'F');
    // The second argument is the file's time, so a file stamped now is as young as it can be.
    const time_t now = time(nullptr);
    // File 0 is the newest file and brand new, so it waits.
    EXPECT_FALSE(reader->IsFileReady(0, now, now));
    store.writeData(kDay, 'F', 1, 0);
    // Once file 1 exists, file 0 is ready at any age. The newest file still depends on age: 301
    // seconds passes where 10 does not.
    EXPECT_TRUE(reader->IsFileReady(0, now, now));
    EXPECT_FALSE(reader->IsFileReady(1, now - 10, now));
    EXPECT_TRUE(reader->IsFileReady(1, now - 301, now));
}

TEST(MidtableReaderRecords, WholeFileAsLengthPrefixedRecords)
{
    RunLogCapture log;
    MidtableStore store;
    auto blocks = MidtableStore::makeBlocks('T', 4, 7, 11);
    blocks[2].trailing = std::string(11, '\x7f');  // fewer than 12 bytes after the last record
    store.writeData(kDay, 'T', 0, blocks);
    auto reader = makeReader(store, 'T');
    ASSERT_EQ(reader->OpenFile(0), 0);

    // Filling the buffer with 0xEE first makes the clearing visible: any byte past the data that
    // reads 0 was written by the reader.
    std::vector<unsigned char> buffer(CMidtableReader::kRecordBufferSize, 0xEE);
    uint32_t bytes = 0;
    // The whole 4-block file arrives in one call, because it fits the buffer easily.
    ASSERT_EQ(reader->ReadRecords(buffer.data(), bytes), 0);
    const std::string expected = lengthPrefixed(recordsOf(blocks));
    ASSERT_EQ(bytes, expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), bytes), expected);
    EXPECT_EQ(buffer[bytes], 0) << "the buffer is cleared before it is filled";
    EXPECT_EQ(buffer.back(), 0);

    // The next call finds the end with nothing handed over, and the cleared count shows it.
    EXPECT_EQ(reader->ReadRecords(buffer.data(), bytes), logstore::kEndOfData);
    EXPECT_EQ(bytes, 0u);
    EXPECT_FALSE(log.contains(" e ")) << log.text();
}

// The format allows 1 to 11 spare bytes after the last record of a block, the last block of a
// file included: the file ends after its records instead of yielding empty reads for ever.
TEST(MidtableReaderRecords, SpareBytesAtTheEndOfTheLastBlockEndTheFile)
{
    // Covers spare bytes after records, after a compressed body, and in a block that holds nothing
    // else.
    struct Case {
        const char* name;
        size_t recordsInLastBlock;
        size_t spare;
        bool compressed;
    } cases[] = {
        {"1 spare byte", 4, 1, false},
        {"11 spare bytes", 4, 11, false},
        {"6 spare bytes, compressed", 4, 6, true},
        {"a last block of spare bytes alone", 0, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunLogCapture log;
        MidtableStore store;
        auto blocks = MidtableStore::makeBlocks('A', 2, 4, 15);
        // With 4 records the last block keeps all of them, and with 0 it is spare bytes alone.
        blocks[1].records.resize(c.recordsInLastBlock);
        blocks[1].compressed = c.compressed;
        blocks[1].trailing = std::string(c.spare, '\x5a');
        store.writeData(kDay, 'A', 0, blocks);
        auto reader = makeReader(store, 'A');
        ASSERT_EQ(reader->OpenFile(0), 0);
        std::vector<unsigned char> buffer;
        ReadOutcome out = readToEnd(*reader, buffer);
        EXPECT_EQ(out.stream, lengthPrefixed(recordsOf(blocks)));
        // Exactly two calls: all the records, then the end. A reader that keeps answering 0 fails
        // this rather than hanging.
        EXPECT_EQ(out.results, std::vector<int>({0, logstore::kEndOfData}));
        EXPECT_FALSE(log.contains(" e ")) << log.text();
    }
}

// A file larger than the record buffer arrives whole: each call stops before the record that
// would overflow the buffer and the next call starts with it.
TEST(MidtableReaderRecords, FortyMebibyteFileArrivesWholeAcrossSeveralCalls)
{
    RunLogCapture log;
    MidtableStore store;
    // A fixed seed gives the same records on every run, so a failure can be repeated.
    lsw::Rng rng(40);
    uint32_t number = 0;
    auto next = [&] { return lsw::makeRecord('A', number++, rng).record; };

    std::vector<lsw::BlockSpec> blocks;
    std::vector<lsw::Record> all;
    uint64_t rawBytes = 0;
    // The record that does not fit one block is held back and opens the next block. No record is
    // split or lost, and every block except the last ends full.
    lsw::Record pending = next();
    // 40 << 20 is 41943040 bytes of decoded bodies, which is more than one record buffer holds.
    while (rawBytes < (uint64_t(40) << 20)) {
        lsw::BlockSpec spec;
        spec.blockType = uint32_t(logstore::logTypeIndex('A'));
        // Every odd-numbered block is compressed, so compressed and plain blocks alternate through
        // the file.
        spec.compressed = blocks.size() % 2 == 1;
        uint64_t body = 0;
        while (body + logstore::kRecordHeaderSize + pending.payload.size() <= logstore::kMaxBlockSize) {
            body += logstore::kRecordHeaderSize + pending.payload.size();
            spec.records.push_back(pending);
            all.push_back(pending);
            pending = next();
        }
        rawBytes += body;
        blocks.push_back(std::move(spec));
    }
    store.writeData(kDay, 'A', 0, blocks);
    // writeData may stop on a fatal assertion, and reading a partly written file would only add
    // noise.
    ASSERT_FALSE(HasFatalFailure());

    // Where the calls must split the records, by the buffer rule.
    std::vector<uint32_t> expectedBytes;
    std::vector<uint64_t> expectedRecords;
    uint64_t inCall = 0, recordsInCall = 0;
    for (const lsw::Record& r : all) {
        // A record of n payload bytes joins a call only while bytes so far + n + 8 stay within the
        // buffer. Since it takes only 4 + n, each call leaves at least 4 bytes unused. Example: in
        // the fitting case further down, the call ends at buffer size minus 4.
        if (inCall + r.payload.size() + 8 > CMidtableReader::kRecordBufferSize) {
            expectedBytes.push_back(uint32_t(inCall));
            expectedRecords.push_back(recordsInCall);
            inCall = recordsInCall = 0;
        }
        inCall += 4 + r.payload.size();
        ++recordsInCall;
    }
    expectedBytes.push_back(uint32_t(inCall));
    expectedRecords.push_back(recordsInCall);
    expectedBytes.push_back(0);  // the call that finds the end
    expectedRecords.push_back(0);
    // At least two calls with data plus the call that finds the end, which proves the file really
    // crossed the buffer.
    ASSERT_GE(expectedBytes.size(), 3u);

    auto reader = makeReader(store, 'A');
    ASSERT_EQ(reader->OpenFile(0), 0);
    std::vector<unsigned char> buffer(CMidtableReader::kRecordBufferSize);
    std::vector<uint32_t> gotBytes;
    std::vector<uint64_t> gotRecords;
    // A CRC run across all the calls stands in for the joined 40 MiB stream. It starts at all ones
    // and is inverted at the end, and it must match one computed over the expected stream.
    uint32_t crc = 0xFFFFFFFF;
    int rc = 0;
    for (int calls = 0; rc == 0 && calls < 100; ++calls) {
        uint32_t bytes = 0;
        rc = reader->ReadRecords(buffer.data(), bytes);
        uint64_t records = 0;
        // Walks the length prefixes to count the records in this call; a length that is wrong
        // would throw the count off.
        for (uint32_t pos = 0; pos < bytes; pos += 4 + decodeU32(buffer.data() + pos))
            ++records;
        gotBytes.push_back(bytes);
        gotRecords.push_back(records);
        crc = sharedCrc().update(crc, buffer.data(), bytes);
    }
    EXPECT_EQ(rc, logstore::kEndOfData);
    EXPECT_EQ(gotBytes, expectedBytes);
    EXPECT_EQ(gotRecords, expectedRecords);
    const std::string expected = lengthPrefixed(all);
    EXPECT_EQ(~crc, sharedCrc().compute(expected.data(), expected.size()));
    EXPECT_FALSE(log.contains(" e ")) << log.text();
}

// The buffer rule keeps 8 bytes of room beyond each record: a record that would leave less
// waits for the next call even though its 4 + length bytes would still fit.
TEST(MidtableReaderRecords, RecordThatWouldLeaveLessThanEightBytesWaits)
{
    const uint32_t filler = 32767;        // records of 4 + 1020 bytes in the buffer
    const uint32_t used = filler * 1024;  // 33553408
    struct Case {
        const char* name;
        uint32_t lastLength;
        bool fits;
    } cases[] = {
        {"exactly 8 bytes to spare", CMidtableReader::kRecordBufferSize - 8 - used, true},
        {"7 bytes to spare", CMidtableReader::kRecordBufferSize - 7 - used, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunLogCapture log;
        MidtableStore store;
        std::vector<lsw::Record> all;
        for (uint32_t i = 0; i < filler; ++i)
            all.push_back({1, std::string(1020, char('a' + i % 26))});
        all.push_back({1, std::string(c.lastLength, 'L')});
        all.push_back({1, std::string(100, 'Z')});
        std::vector<lsw::BlockSpec> blocks;
        // Splits the records into blocks of at most 2000, so the 32769 records take 17 blocks and
        // the buffer limit falls mid-block.
        for (size_t i = 0; i < all.size(); i += 2000) {
            lsw::BlockSpec spec;
            spec.blockType = uint32_t(logstore::logTypeIndex('F'));
            spec.records.assign(all.begin() + long(i), all.begin() + long(std::min(all.size(), i + 2000)));
            blocks.push_back(std::move(spec));
        }
        store.writeData(kDay, 'F', 0, blocks);
        auto reader = makeReader(store, 'F');
        ASSERT_EQ(reader->OpenFile(0), 0);
        std::vector<unsigned char> buffer;
        ReadOutcome out = readToEnd(*reader, buffer);
        const uint32_t lastBytes = 4 + c.lastLength;
        // If the record fits, it ends the first call and the 104-byte Z record is alone in the
        // second. If not, it moves to the second call together with the Z record.
        std::vector<uint32_t> expected = c.fits ? std::vector<uint32_t>{used + lastBytes, 104, 0}
                                                : std::vector<uint32_t>{used, lastBytes + 104, 0};
        EXPECT_EQ(out.callBytes, expected);
        // A plain truth test, so a failure does not print two 32 MiB strings.
        EXPECT_TRUE(out.stream == lengthPrefixed(all));
    }
}

// Damage in the second of three blocks: what came before it is handed over, the call ends the
// file, and nothing after the damage is read.
TEST(MidtableReaderRecords, DamageEndsTheFileWhereItLies)
{
    struct Case {
        lsw::BlockDamage damage;
        size_t keptOfDamagedBlock;  // records of the damaged block handed over
        std::vector<std::string> lines;  // level-2 lines, in addition to any given below
    };
    const size_t perBlock = 8;
    // A bad record CRC at index 5 keeps records 0 to 4. A payload that runs past the end keeps all
    // but the last record. A bad block header or a body that inflates to the wrong size keeps
    // nothing of block 1.
    const Case cases[] = {
        {lsw::BlockDamage::BadRecordCrc, 5, {"crc not match", "fillPath fail -1"}},
        {lsw::BlockDamage::PayloadPastEnd, perBlock - 1, {"have frame header but no content", "fillPath fail -1"}},
        {lsw::BlockDamage::BadBlockHeader, 0,
         {"block header type not exist! type:9", "validateBlockHeader fail", "readBlockHeaderNoWait fail -9981",
          "readData error -9981"}},
        {lsw::BlockDamage::RawSizeMismatch, 0, {"readData error -9980"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(lsw::damageName(c.damage));
        RunLogCapture log;
        MidtableStore store;
        auto blocks = MidtableStore::makeBlocks('A', 3, perBlock, 77);
        blocks[1].damage = c.damage;
        // Index 5 decides where the CRC damage lies, which is why that case keeps 5 records.
        blocks[1].damagedRecord = 5;
        store.writeData(kDay, 'A', 0, blocks);
        auto reader = makeReader(store, 'A');
        ASSERT_EQ(reader->OpenFile(0), 0);
        std::vector<unsigned char> buffer;
        ReadOutcome out = readToEnd(*reader, buffer);

        std::vector<lsw::Record> kept = blocks[0].records;
        kept.insert(kept.end(), blocks[1].records.begin(), blocks[1].records.begin() + long(c.keptOfDamagedBlock));
        EXPECT_EQ(out.stream, lengthPrefixed(kept));
        // A single call: block 0 and the records kept from block 1 arrive in the same call that
        // reports the end. Block 2 is never read.
        EXPECT_EQ(out.results, std::vector<int>({logstore::kEndOfData}));
        for (const std::string& line : c.lines)
            EXPECT_TRUE(log.hasLine(2, line)) << line << "\n" << log.text();
        if (c.damage == lsw::BlockDamage::RawSizeMismatch) {
            size_t body = lsw::encodeBody(blocks[1]).size();
            // The logged pair is the encoded body's size and that size plus 7.
            EXPECT_TRUE(log.hasLine(2, "uncompress fail, size not match " + std::to_string(body) + " " +
                                           std::to_string(body + 7)))
                << log.text();
        }
    }
}

// The last block of a file whose writer stopped half way (a full disk, a writer killed
// mid-block): the whole blocks are handed over, the cut block ends the file, and the loss is
// reported where operators look, with the file, the offset and the bytes skipped.
TEST(MidtableReaderRecords, HalfWrittenLastBlockEndsTheFileAndIsReported)
{
    struct Case {
        const char* name;
        size_t bytesOfLastBlock;
        bool bodyCut;  // the header is whole, the body is not
    } cases[] = {{"header cut", 20, false}, {"body cut", 32 + 40, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunLogCapture log;
        MidtableStore store;
        auto blocks = MidtableStore::makeBlocks('F', 2, 6, 5);
        store.writeData(kDay, 'F', 0, {blocks[0]});
        // The file's size before the cut block is appended is the offset where that block starts,
        // and the report must name it.
        uint64_t whole = 0;
        ASSERT_TRUE(platform::fileSize(store.dataFile(kDay, 'F', 0), whole));
        lsw::DataFileWriter writer(store.dataFile(kDay, 'F', 0));
        ASSERT_TRUE(writer.appendPartialBlock(blocks[1], c.bytesOfLastBlock)) << writer.error();

        auto reader = makeReader(store, 'F');
        ASSERT_EQ(reader->OpenFile(0), 0);
        std::vector<unsigned char> buffer;
        ReadOutcome out = readToEnd(*reader, buffer);
        EXPECT_EQ(out.stream, lengthPrefixed(blocks[0].records));
        // Unlike damage inside a block, the cut block does not share a call with the data: the
        // first call gives block 0, and the second finds the end.
        EXPECT_EQ(out.results, std::vector<int>({0, logstore::kEndOfData}));
        // The level-3 line about resetting the position appears only when a whole header was read
        // and then the body came up short.
        EXPECT_EQ(log.hasLine(3, "read wait read error -9999 set m_pos 0"), c.bodyCut) << log.text();
        EXPECT_TRUE(log.hasLine(2, store.dataFile(kDay, 'F', 0) + ": incomplete last block at offset " +
                                       std::to_string(whole) + ", " + std::to_string(c.bytesOfLastBlock) +
                                       " bytes skipped"))
            << log.text();
    }
}

// A file that ends with its last whole block has no tail to report.
TEST(MidtableReaderRecords, FileEndingWithAWholeBlockReportsNothing)
{
    RunLogCapture log;
    MidtableStore store;
    auto blocks = MidtableStore::makeBlocks('T', 2, 3, 8);
    store.writeData(kDay, 'T', 0, blocks);
    auto reader = makeReader(store, 'T');
    ASSERT_EQ(reader->OpenFile(0), 0);
    std::vector<unsigned char> buffer;
    ReadOutcome out = readToEnd(*reader, buffer);
    EXPECT_EQ(out.stream, lengthPrefixed(recordsOf(blocks)));
    // Reading a sound file writes no log line at any level.
    EXPECT_EQ(log.text(), "");
}
