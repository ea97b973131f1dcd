// Reading blocks without waiting for the writer, and walking the records of a block.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdio>
#include <string>
#include <vector>
#include <zlib.h>

#include "common/logstore/crc.h"
#include "common/logstore/log_block_reader.h"
#include "common/logstore/log_store_access.h"
#include "common/platform/file.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"

namespace {


// One record is a 12-byte header holding the type, the payload length and the payload's CRC,
// followed by the payload.
std::string record(uint32_t type, const std::string& payload)
{
    std::string bytes(logstore::kRecordHeaderSize, '\0');
    RecordHeader{type, uint32_t(payload.size()), CCrc().compute(payload.data(), payload.size())}.encode(bytes.data());
    return bytes + payload;
}

std::string fileHeader()
{
    // Only the flag is set, which is enough for getFileHeader. The 28-byte file header puts the
    // first block at offset 28.
    FileHeader h;
    h.flag = logstore::kFileHeaderFlag;
    std::string bytes(logstore::kFileHeaderSize, '\0');
    h.encode(bytes.data());
    return bytes;
}

std::string header(uint32_t blockSize, uint32_t rawSize, uint32_t compress)
{
    BlockHeader h;
    h.blockSize = blockSize;
    h.rawSize = rawSize;
    h.compress = compress;
    std::string bytes(logstore::kBlockHeaderSize, '\0');
    h.encode(bytes.data());
    return bytes;
}

// A stored block has blockSize 0 and compress 0; its body length comes from rawSize.
std::string storedBlock(const std::string& body) { return header(0, uint32_t(body.size()), 0) + body; }

std::string deflate(const std::string& body)
{
    // compressBound gives room for the worst case, and the string is shrunk to the length zlib
    // reports.
    uLongf len = compressBound(body.size());
    std::string out(len, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(body.data()),
                       body.size()),
              Z_OK);
    out.resize(len);
    return out;
}

// A compressed block whose header claims rawSize.
std::string compressedBlock(const std::string& body, uint32_t rawSize)
{
    std::string z = deflate(body);
    return header(uint32_t(z.size()), rawSize, 1) + z;
}

struct Buffers {
    // Both buffers get the same capacity, which view hands to the reader as its limit. view points
    // into these vectors, so it is valid only while this object lives.
    explicit Buffers(uint32_t capacity = logstore::kMaxBlockSize) : compressed(capacity), raw(capacity)
    {
        view = BlockBuffers{compressed.data(), raw.data(), capacity};
    }
    std::vector<unsigned char> compressed, raw;
    BlockBuffers view;
    std::string rawText(uint32_t n) const { return std::string(reinterpret_cast<const char*>(raw.data()), n); }
};

struct DataFile {
    DataFile(const ScratchDir& dir, const std::string& bytes) : path(dir / "0.dat")
    {
        writeFile(path, bytes);
        // The handle is opened for reading and update and stays open for every read in a test.
        f = fopen(path.c_str(), "rb+");
    }
    ~DataFile() { fclose(f); }
    uint64_t size() const
    {
        uint64_t s = 0;
        // Measures the file through the open handle.
        platform::openFileSize(f, s);
        return s;
    }
    void append(const std::string& bytes)
    {
        // Appends through a separate handle that is closed at once, so the bytes are written out
        // before the next read on f, and f keeps its own position.
        FILE* w = fopen(path.c_str(), "ab");
        fwrite(bytes.data(), 1, bytes.size(), w);
        fclose(w);
    }
    std::string path;
    FILE* f;
};

// Walks a decoded block; "ok:<type>:<len>", "crc:<type>" or "truncated" per record.
std::vector<std::string> walk(const unsigned char* block, uint32_t length)
{
    std::vector<std::string> seen;
    uint32_t pos = 0;
    RecordFrame frame;
    for (;;) {
        // frameAt reports End when too few bytes remain for a header, and Truncated when a
        // header's payload runs past length.
        FrameStatus s = frameAt(block, length, pos, frame);
        if (s == FrameStatus::End)
            return seen;
        if (s == FrameStatus::Truncated) {
            seen.push_back("truncated");
            return seen;
        }
        // A CRC mismatch is recorded, but the walk goes on to the next record.
        seen.push_back((crcMatches(frame) ? "ok:" : "crc:") + std::to_string(frame.header.type) + ":" +
                       std::to_string(frame.header.length));
        // frame.next is the offset just past this record's payload.
        pos = frame.next;
    }
}

std::vector<std::string> walk(const std::string& body)
{
    return walk(reinterpret_cast<const unsigned char*>(body.data()), uint32_t(body.size()));
}

}  // namespace

TEST(BlockRead, HeaderOnlyFileHasNoBlockAndNoError)
{
    ScratchDir dir;
    RunLogCapture log;
    DataFile file(dir, fileHeader());
    ASSERT_EQ(getFileHeader(file.f, nullptr), 0);
    Buffers buffers;
    // Nothing follows the 28-byte file header, so with a measured size the reader answers NotYet.
    EXPECT_EQ(readBlockNoWait(file.f, file.size(), buffers.view).status, BlockReadStatus::NotYet);
    // Without a measured size the short header read says the same.
    BlockRead r = readBlockNoWait(file.f, kUnmeasuredSize, buffers.view);
    EXPECT_EQ(r.status, BlockReadStatus::HeaderFailed);
    EXPECT_EQ(r.code, logstore::kEndOfData);
    // Reaching the end of data logs nothing.
    EXPECT_EQ(log.text(), "");
}

TEST(BlockRead, BlockStillBeingWrittenIsReadOnceComplete)
{
    ScratchDir dir;
    std::string body = record(1, std::string(60, 'a')) + record(6, std::string(30, 'b'));
    std::string block = compressedBlock(body, uint32_t(body.size()));
    // The cut falls 5 bytes into the compressed body, so the header is whole but the body is not.
    size_t cut = logstore::kBlockHeaderSize + 5;
    DataFile file(dir, fileHeader() + block.substr(0, cut));
    ASSERT_EQ(getFileHeader(file.f, nullptr), 0);
    Buffers buffers;

    BlockRead first = readBlockNoWait(file.f, file.size(), buffers.view);
    EXPECT_EQ(first.status, BlockReadStatus::NotYet);
    // headerOffset is where the block header starts, right after the file header, which gives the
    // caller a point to retry from.
    EXPECT_EQ(first.headerOffset, 28u);

    file.append(block.substr(cut));
    // The retry starts again at the header offset the first attempt reported.
    ASSERT_EQ(fseek(file.f, long(first.headerOffset), SEEK_SET), 0);
    BlockRead second = readBlockNoWait(file.f, file.size(), buffers.view);
    ASSERT_EQ(second.status, BlockReadStatus::Ok);
    EXPECT_EQ(second.rawLength, body.size());
    // endOffset is the offset just past the block.
    EXPECT_EQ(second.endOffset, 28 + block.size());
    EXPECT_EQ(buffers.rawText(second.rawLength), body);
    EXPECT_EQ(walk(buffers.raw.data(), second.rawLength), (std::vector<std::string>{"ok:1:60", "ok:6:30"}));
    // After the only block, the next attempt finds nothing new.
    EXPECT_EQ(readBlockNoWait(file.f, file.size(), buffers.view).status, BlockReadStatus::NotYet);
}

TEST(BlockRead, UnmeasuredShortBodyIsEndOfData)
{
    ScratchDir dir;
    std::string body = record(3, std::string(100, 'w'));
    DataFile file(dir, fileHeader() + storedBlock(body).substr(0, logstore::kBlockHeaderSize + 50));
    ASSERT_EQ(getFileHeader(file.f, nullptr), 0);
    Buffers buffers;
    BlockRead r = readBlockNoWait(file.f, kUnmeasuredSize, buffers.view);
    // The stored body is 112 bytes, a 12-byte record header plus a 100-byte payload, but only 50
    // are present. Without a measured size this counts as end of data, and endOffset 28 + 32 + 50
    // = 110 is where the short read stopped.
    EXPECT_EQ(r.status, BlockReadStatus::BodyShort);
    EXPECT_EQ(r.code, logstore::kEndOfData);
    EXPECT_EQ(r.endOffset, 28u + 32u + 50u);
}

TEST(BlockRead, StoredAndCompressedBlocksFollowEachOther)
{
    ScratchDir dir;
    std::string a = record(2, std::string(80, 'x'));
    std::string b = record(7, std::string(90, 'y')) + record(8, "");
    DataFile file(dir, fileHeader() + storedBlock(a) + compressedBlock(b, uint32_t(b.size())));
    ASSERT_EQ(getFileHeader(file.f, nullptr), 0);
    Buffers buffers;
    BlockRead r1 = readBlockNoWait(file.f, file.size(), buffers.view);
    ASSERT_EQ(r1.status, BlockReadStatus::Ok);
    EXPECT_EQ(buffers.rawText(r1.rawLength), a);
    BlockRead r2 = readBlockNoWait(file.f, file.size(), buffers.view);
    ASSERT_EQ(r2.status, BlockReadStatus::Ok);
    // Each block starts where the one before it ended.
    EXPECT_EQ(r2.headerOffset, r1.endOffset);
    EXPECT_EQ(walk(buffers.raw.data(), r2.rawLength), (std::vector<std::string>{"ok:7:90", "ok:8:0"}));
    EXPECT_EQ(r2.endOffset, file.size());
}

TEST(BlockRead, BlocksOfExactlyTheBoundAreRead)
{
    ScratchDir dir;
    // A 12-byte record header plus kMaxBlockSize - 12 payload bytes fills a block exactly to the
    // bound.
    std::string body = record(1, std::string(logstore::kMaxBlockSize - 12, 'q'));
    ASSERT_EQ(body.size(), 2097152u);
    DataFile file(dir, fileHeader() + storedBlock(body) + compressedBlock(body, 2097152));
    ASSERT_EQ(getFileHeader(file.f, nullptr), 0);
    Buffers buffers;
    // Both the stored copy and the compressed copy are accepted.
    for (int i = 0; i < 2; ++i) {
        BlockRead r = readBlockNoWait(file.f, file.size(), buffers.view);
        ASSERT_EQ(r.status, BlockReadStatus::Ok) << i;
        EXPECT_EQ(r.rawLength, 2097152u);
        EXPECT_EQ(walk(buffers.raw.data(), r.rawLength), (std::vector<std::string>{"ok:1:2097140"}));
    }
}

TEST(BlockRead, SizeOneAboveTheBoundIsRejected)
{
    ScratchDir dir;
    RunLogCapture log;
    DataFile file(dir, fileHeader() + header(0, 2097153, 0) + std::string(100, 'z'));
    ASSERT_EQ(getFileHeader(file.f, nullptr), 0);
    Buffers buffers;
    BlockRead r = readBlockNoWait(file.f, file.size(), buffers.view);
    EXPECT_EQ(r.status, BlockReadStatus::HeaderFailed);
    EXPECT_EQ(r.code, logstore::kBadBlockHeader);
    // The size check logs both sizes and the bound.
    EXPECT_TRUE(log.hasLine(LOG_ERROR, "block header size invalid, blocksize 0 rawSize 2097153 defaultSize 2097152"));
}

TEST(BlockRead, SizesAboveTheBuffersAreTooLarge)
{
    ScratchDir dir;
    std::string body = record(1, std::string(200, 'a'));
    DataFile file(dir, fileHeader() + storedBlock(body));
    ASSERT_EQ(getFileHeader(file.f, nullptr), 0);
    Buffers small(128);
    // 128-byte buffers cannot take the 212-byte body, even though it is far below kMaxBlockSize.
    EXPECT_EQ(readBlockNoWait(file.f, file.size(), small.view).status, BlockReadStatus::TooLarge);
}

struct InflateCase {
    const char* name;
    int rawSizeDelta;   // header's rawSize minus the true length
    bool smallBuffer;   // raw buffer one byte shorter than the true length
    int zlibResult;
};

// Cases are shown by name in test listings, not as raw bytes.
inline void PrintTo(const InflateCase& c, std::ostream* out) { *out << c.name; }

class InflateMismatch : public ::testing::TestWithParam<InflateCase> {};

TEST_P(InflateMismatch, BlockIsCorrupt)
{
    ScratchDir dir;
    const InflateCase& c = GetParam();
    std::string body = record(1, std::string(100, 'm'));
    // With the 112-byte body, claimsMore claims 122 bytes and the other two cases claim 102.
    uint32_t claimed = uint32_t(int(body.size()) + c.rawSizeDelta);
    DataFile file(dir, fileHeader() + compressedBlock(body, claimed));
    ASSERT_EQ(getFileHeader(file.f, nullptr), 0);
    // overflowsBuffer gets a 111-byte buffer. The claimed 102 bytes fit, so the size check passes,
    // and zlib then fails with Z_BUF_ERROR because the true 112 bytes do not fit.
    Buffers buffers(c.smallBuffer ? uint32_t(body.size()) - 1 : logstore::kMaxBlockSize);
    BlockRead r = readBlockNoWait(file.f, file.size(), buffers.view);
    EXPECT_EQ(r.status, BlockReadStatus::InflateFailed);
    EXPECT_EQ(r.code, c.zlibResult);
    if (c.zlibResult == Z_OK) {
        // When zlib succeeded, the fault is the mismatch between the claimed length and the
        // inflated one, and the inflated length is reported.
        EXPECT_EQ(r.inflatedLength, body.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, InflateMismatch,
                         ::testing::Values(InflateCase{"claimsMore", 10, false, Z_OK},
                                           InflateCase{"claimsLess", -10, false, Z_OK},
                                           InflateCase{"overflowsBuffer", -10, true, Z_BUF_ERROR}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BlockRead, GarbageCompressedBodyIsCorrupt)
{
    ScratchDir dir;
    // Forty filler bytes that are not a zlib stream, in a block marked as compressed.
    DataFile file(dir, fileHeader() + header(40, 100, 1) + std::string(40, '\x55'));
    ASSERT_EQ(getFileHeader(file.f, nullptr), 0);
    Buffers buffers;
    BlockRead r = readBlockNoWait(file.f, file.size(), buffers.view);
    EXPECT_EQ(r.status, BlockReadStatus::InflateFailed);
    EXPECT_EQ(r.code, Z_DATA_ERROR);
}

TEST(RecordWalk, PayloadPastTheBodyEndIsTruncated)
{
    std::string good = record(1, std::string(20, 'a'));
    std::string bad = record(2, std::string(30, 'b'));
    // With the last payload byte missing, the first record still counts, the second is truncated
    // and the walk stops.
    EXPECT_EQ(walk(good + bad.substr(0, bad.size() - 1)), (std::vector<std::string>{"ok:1:20", "truncated"}));
    // Header alone, claiming a payload.
    EXPECT_EQ(walk(good + bad.substr(0, 12)), (std::vector<std::string>{"ok:1:20", "truncated"}));
}

class TrailingBytes : public ::testing::TestWithParam<int> {};

TEST_P(TrailingBytes, FewerThanAHeaderAreIgnored)
{
    // Zero to eleven bytes after the last record are fewer than a 12-byte header, so they end the
    // walk without a Truncated.
    std::string body = record(1, "abc") + record(6, "defgh") + std::string(size_t(GetParam()), '\xFF');
    EXPECT_EQ(walk(body), (std::vector<std::string>{"ok:1:3", "ok:6:5"}));
}

INSTANTIATE_TEST_SUITE_P(OneToEleven, TrailingBytes, ::testing::Range(0, 12));

TEST(RecordWalk, CrcMismatchIsSeenPerRecord)
{
    std::string second = record(7, "payload");
    // Changing the last payload byte breaks only this record's CRC.
    second.back() = 'X';
    EXPECT_EQ(walk(record(1, "one") + second + record(8, "three")),
              (std::vector<std::string>{"ok:1:3", "crc:7:7", "ok:8:5"}));
}

TEST(RecordWalk, HugeLengthDoesNotWrapAround)
{
    std::string bytes(12, '\0');
    // Position 12 plus length 0xFFFFFFF8 would wrap to 4 in 32 bits; the walk must instead see the
    // payload running past the 32 bytes.
    RecordHeader{1, 0xFFFFFFF8u, 0}.encode(bytes.data());
    EXPECT_EQ(walk(bytes + std::string(20, 'a')), (std::vector<std::string>{"truncated"}));
}
