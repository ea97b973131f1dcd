// File and block headers, sizes and the no-wait reads of the log store.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/logstore/file_status.h"
#include "common/logstore/log_store_access.h"
#include "common/logstore/log_store_format.h"
#include "common/logstore/store_paths.h"
#include "support/read_only_data_files.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"

namespace {


std::string fileHeaderBytes(uint32_t flag, const char* tag)
{
    FileHeader h;
    h.flag = flag;
    // Copies at most sizeof h.tag bytes and adds no terminator.
    std::memcpy(h.tag, tag, std::min(std::strlen(tag), sizeof h.tag));
    std::string bytes(logstore::kFileHeaderSize, '\0');
    h.encode(bytes.data());
    return bytes;
}

std::string blockHeaderBytes(uint32_t type, uint32_t blockSize, uint32_t rawSize, uint32_t compress)
{
    BlockHeader h;
    h.type = type;
    h.blockSize = blockSize;
    h.rawSize = rawSize;
    h.compress = compress;
    std::string bytes(logstore::kBlockHeaderSize, '\0');
    h.encode(bytes.data());
    return bytes;
}

struct OpenFile {
    explicit OpenFile(const std::string& path, const char* mode = "rb+") : f(fopen(path.c_str(), mode)) {}
    ~OpenFile()
    {
        // fopen may have failed, so only an open handle is closed.
        if (f)
            fclose(f);
    }
    FILE* f;
};

}  // namespace

TEST(FileHeaderRead, AcceptsFlagAndKeepsSevenTagCharacters)
{
    ScratchDir dir;
    RunLogCapture log;
    writeFile(dir / "0.dat", fileHeaderBytes(0xABCDABCD, "ABCDEFGH"));
    OpenFile file(dir / "0.dat");
    // The tag buffer is filled with non-zero bytes first, so the test sees the reader write the
    // terminator itself.
    char tag[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    ASSERT_EQ(getFileHeader(file.f, tag), 0);
    // Only 7 tag characters are kept; the eighth slot takes the terminator.
    EXPECT_STREQ(tag, "ABCDEFG");
    // The stream is left just past the 28-byte header.
    EXPECT_EQ(ftell(file.f), 28);
}

TEST(FileHeaderRead, WrongFlagIsEndOfDataWithBothFlags)
{
    ScratchDir dir;
    RunLogCapture log;
    writeFile(dir / "0.dat", fileHeaderBytes(0x12345678, "t"));
    OpenFile file(dir / "0.dat");
    char tag[8];
    EXPECT_EQ(getFileHeader(file.f, tag), logstore::kEndOfData);
    // The log line shows the expected flag and the flag found, both in hex.
    EXPECT_TRUE(log.hasLine(LOG_ERROR, "file header not match, flag, E:ABCDABCD F:12345678"));
}

TEST(FileHeaderRead, ShortFileIsEndOfDataWithCount)
{
    ScratchDir dir;
    RunLogCapture log;
    writeFile(dir / "0.dat", fileHeaderBytes(0xABCDABCD, "t").substr(0, 27));
    OpenFile file(dir / "0.dat");
    EXPECT_EQ(getFileHeader(file.f, nullptr), logstore::kEndOfData);
    // The log line gives the header size, 28, and the bytes read, 27.
    EXPECT_TRUE(log.hasLine(LOG_ERROR, "read file header fail sizoef(fh) 28 nread 27"));
}

struct HeaderCase {
    uint32_t type, blockSize, rawSize, compress;
    int expected;
    const char* message;  // logged on rejection
};

// Cases are shown by name in test listings, not as raw bytes.
inline void PrintTo(const HeaderCase& c, std::ostream* out) { *out << "type " << c.type << " sizes " << c.blockSize << "/" << c.rawSize << " flag " << c.compress; }

class BlockHeaderValidation : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(BlockHeaderValidation, ChecksTypeSizesAndFlagInOrder)
{
    RunLogCapture log;
    const HeaderCase& c = GetParam();
    BlockHeader h;
    h.type = c.type;
    h.blockSize = c.blockSize;
    h.rawSize = c.rawSize;
    h.compress = c.compress;
    // The type is checked first, then both sizes against 2097152, then the compress flag. Only the
    // first failure is logged, so type 7 with a bad size and a bad flag reports just the type.
    EXPECT_EQ(validateBlockHeader(h), c.expected);
    if (c.message)
        EXPECT_TRUE(log.hasLine(LOG_ERROR, c.message)) << log.text();
    else
        EXPECT_EQ(log.text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, BlockHeaderValidation,
    ::testing::Values(
        HeaderCase{0, 0, 0, 0, 0, nullptr},
        HeaderCase{6, 2097152, 2097152, 1, 0, nullptr},
        HeaderCase{7, 10, 10, 0, -9981, "block header type not exist! type:7"},
        HeaderCase{7, 2097153, 10, 5, -9981, "block header type not exist! type:7"},
        HeaderCase{1, 2097153, 10, 1, -9981,
                   "block header size invalid, blocksize 2097153 rawSize 10 defaultSize 2097152"},
        HeaderCase{1, 10, 2097153, 0, -9981,
                   "block header size invalid, blocksize 10 rawSize 2097153 defaultSize 2097152"},
        HeaderCase{1, 0xFFFFFFFF, 10, 0, -9981,
                   "block header size invalid, blocksize 4294967295 rawSize 10 defaultSize 2097152"},
        HeaderCase{2, 10, 10, 2, -9981, "block header error, compress flag 2 not exist!"}));

TEST(BlockHeaderRead, ShortHeaderIsSilentEndOfData)
{
    ScratchDir dir;
    RunLogCapture log;
    // Thirty-one bytes, one short of the 32-byte block header.
    writeFile(dir / "0.dat", blockHeaderBytes(0, 4, 4, 0).substr(0, 31));
    OpenFile file(dir / "0.dat");
    BlockHeader h;
    EXPECT_EQ(readBlockHeaderNoWait(h, file.f), logstore::kEndOfData);
    EXPECT_EQ(log.text(), "");
}

TEST(BlockHeaderRead, InvalidHeaderIsRejectedWithBothMessages)
{
    ScratchDir dir;
    RunLogCapture log;
    writeFile(dir / "0.dat", blockHeaderBytes(0, 4, 4, 3));
    OpenFile file(dir / "0.dat");
    BlockHeader h;
    // validateBlockHeader logs the flag error, and then the reader adds its own line.
    EXPECT_EQ(readBlockHeaderNoWait(h, file.f), logstore::kBadBlockHeader);
    EXPECT_TRUE(log.hasLine(LOG_ERROR, "block header error, compress flag 3 not exist!"));
    EXPECT_TRUE(log.hasLine(LOG_ERROR, "validateBlockHeader fail"));
}

TEST(BlockHeaderRead, DecodesEveryField)
{
    ScratchDir dir;
    writeFile(dir / "0.dat", blockHeaderBytes(5, 1000, 2000, 1));
    OpenFile file(dir / "0.dat");
    BlockHeader h;
    ASSERT_EQ(readBlockHeaderNoWait(h, file.f), 0);
    EXPECT_EQ(h.type, 5u);
    EXPECT_EQ(h.blockSize, 1000u);
    EXPECT_EQ(h.rawSize, 2000u);
    EXPECT_EQ(h.compress, 1u);
    // For a compressed block, the body is blockSize bytes long.
    EXPECT_EQ(h.bodySize(), 1000u);
}

TEST(BlockHeaderRead, StreamErrorIsReportedAsReadFailure)
{
    ScratchDir dir;
    RunLogCapture log;
    writeFile(dir / "0.dat", "");
    OpenFile file(dir / "0.dat", "wb");  // reading a write-only stream sets its error indicator
    BlockHeader h;
    EXPECT_EQ(readBlockHeaderNoWait(h, file.f), logstore::kReadFailed);
    EXPECT_TRUE(log.contains("readNoWait fail errno"));
    EXPECT_TRUE(log.hasLine(LOG_ERROR, "read block header error"));
}

TEST(ReadNoWait, EndOfFileIsSilent)
{
    ScratchDir dir;
    RunLogCapture log;
    writeFile(dir / "0.dat", "ab");
    OpenFile file(dir / "0.dat");
    char buf[4];
    // fread reaches the end after 2 of 4 bytes and sets the end-of-file indicator, which
    // readNoWait then reports.
    ASSERT_EQ(fread(buf, 1, 4, file.f), 2u);
    EXPECT_EQ(readNoWait(file.f), logstore::kEndOfData);
    EXPECT_EQ(log.text(), "");
}

TEST(HasNewData, ComparesFileSizeWithStatusOffset)
{
    ScratchDir dir;
    RunLogCapture log;
    writeFile(dir / "0.dat", std::string(100, 'x'));
    std::string path = dir / "0.dat";
    // The second FileStatus field is the read offset. 28 is below the 100-byte size, so there is
    // new data; 100 equals the size, so there is none.
    EXPECT_EQ(hasNewData(path.c_str(), FileStatus{0, 28, 0}), 1);
    EXPECT_EQ(hasNewData(path.c_str(), FileStatus{0, 100, 0}), 0);
    EXPECT_EQ(log.text(), "");
    // An offset past the size is logged as an error and still reported as no new data.
    EXPECT_EQ(hasNewData(path.c_str(), FileStatus{0, 150, 0}), 0);
    EXPECT_TRUE(log.hasLine(LOG_ERROR, path + " file size 150 ftell 100"));
    std::string missing = dir / "1.dat";
    // A missing file gives -1 and logs errno 2 (ENOENT).
    EXPECT_EQ(hasNewData(missing.c_str(), FileStatus{}), -1);
    EXPECT_TRUE(log.contains("fopen " + missing + " fail, errno 2"));
}

TEST(GetFileSize, MeasuresOrReportsOpenFailure)
{
    ScratchDir dir;
    RunLogCapture log;
    writeFile(dir / "0.dat", std::string(1234, 'x'));
    uint64_t size = 0;
    EXPECT_EQ(getFileSize((dir / "0.dat").c_str(), size), 0);
    EXPECT_EQ(size, 1234u);
    EXPECT_EQ(getFileSize((dir / "9.dat").c_str(), size), logstore::kOpenFailed);
    EXPECT_TRUE(log.hasLine(LOG_ERROR, "open file " + (dir / "9.dat") + " fail"));
}

// A reader without write permission on the writer's files must still measure them: opening a
// data file for update would fail there and stall the day walks.
TEST(DataFileOpenMode, SizesAndNewDataNeedOnlyReadPermission)
{
    ScratchDir dir;
    RunLogCapture log;
    ReadOnlyDataFiles readOnly;
    std::string day = dir / "20101015";
    writeFile(logstore::dataFilePath(day, 'A', 0), std::string(100, 'x'));
    writeFile(logstore::dataFilePath(day, 'A', 1), std::string(50, 'x'));
    std::string path = logstore::dataFilePath(day, 'A', 0);

    EXPECT_EQ(hasNewData(path.c_str(), FileStatus{0, 28, 0}), 1);
    uint64_t size = 0;
    EXPECT_EQ(getFileSize(path.c_str(), size), 0);
    EXPECT_EQ(size, 100u);
    ASSERT_EQ(createReadStatusIfNotExist(day.c_str()), 0);
    // The saved status puts the reader at offset 40 in the first file.
    ASSERT_EQ(saveStatus(logstore::statusFilePath(day, logstore::kLoaderReader, 'A').c_str(), FileStatus{0, 40, 3}), 0);
    EXPECT_EQ(getLeftSizeOfType(logstore::kLoaderReader, day.c_str(), 'A', size), 0);
    // The left size is the 60 bytes past offset 40 in the 100-byte file, plus all 50 bytes of the
    // second file.
    EXPECT_EQ(size, 60u + 50u);
    int date = 0;
    // getOldestDay returns 1 and reads the day back from the directory name.
    EXPECT_EQ(getOldestDay(logstore::kLoaderReader, day.c_str(), date), 1);
    EXPECT_EQ(date, 20101015);
    // refused must stay empty; on failure its first entry is printed.
    EXPECT_TRUE(readOnly.refused.empty()) << readOnly.refused.front();
}
