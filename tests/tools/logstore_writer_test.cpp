// The store writer: tree layout, framing read back through the store access layer, damage
// where it was asked for, half-written blocks, appending, determinism by seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/logstore/byte_codec.h"
#include "common/logstore/crc.h"
#include "common/logstore/log_block_reader.h"
#include "common/logstore/log_store_access.h"
#include "common/platform/file.h"
#include "support/scratch_dir.h"
#include "tools/logstore_writer/data_file_writer.h"
#include "tools/logstore_writer/manifest.h"
#include "tools/logstore_writer/store_generator.h"
#include "common/logstore/store_paths.h"

namespace {

// What the access layer sees in one block.
struct SeenBlock {
    uint64_t offset = 0;
    std::string state;  // ok, badheader, rawsize, incomplete
    uint32_t type = 0;
    uint32_t compress = 0;
    std::vector<std::string> records;  // "<type>:<length>:<ok|badcrc|pastend>"
};

// Walks a data file block by block through the access layer and reduces each block to a SeenBlock.
// The walk ends at the first read that cannot reach any further.
std::vector<SeenBlock> scan(const std::string& path)
{
    std::vector<SeenBlock> blocks;
    FILE* f = fopen(path.c_str(), "rb+");
    EXPECT_NE(f, nullptr) << path;
    if (!f)
        return blocks;
    uint64_t size = 0;
    platform::fileSize(path, size);
    // A result of 0 means the file header was accepted and reading continues with the first block.
    EXPECT_EQ(getFileHeader(f, nullptr), 0) << path;
    // Both buffers take the largest block the store allows, so a block that passes its header
    // check fits in them.
    std::vector<unsigned char> z(logstore::kMaxBlockSize), raw(logstore::kMaxBlockSize);
    BlockBuffers buffers{z.data(), raw.data(), logstore::kMaxBlockSize};
    for (;;) {
        BlockRead r = readBlockNoWait(f, size, buffers);
        SeenBlock b;
        b.offset = r.headerOffset;
        b.type = r.header.type;
        b.compress = r.header.compress;
        // NotYet before the end of the file means the bytes of a block that is not whole yet.
        // NotYet at the exact end is the clean end of the file and adds nothing.
        if (r.status == BlockReadStatus::NotYet) {
            if (r.headerOffset < size) {
                b.state = "incomplete";
                blocks.push_back(b);
            }
            break;
        }
        // After a bad header the block's length is unknown, so no later block can be found.
        if (r.status == BlockReadStatus::HeaderFailed) {
            b.state = "badheader";
            blocks.push_back(b);
            break;
        }
        // A failed inflate still leaves the next block reachable, so the walk goes on.
        if (r.status == BlockReadStatus::InflateFailed) {
            b.state = "rawsize";
            blocks.push_back(b);
            continue;
        }
        EXPECT_EQ(r.status, BlockReadStatus::Ok);
        if (r.status != BlockReadStatus::Ok)
            break;
        b.state = "ok";
        RecordFrame frame;
        for (uint32_t pos = 0;;) {
            FrameStatus s = frameAt(raw.data(), r.rawLength, pos, frame);
            if (s == FrameStatus::End)
                break;
            // A truncated frame is recorded without a length, as "<type>:pastend", and ends the
            // block's records.
            if (s == FrameStatus::Truncated) {
                b.records.push_back(std::to_string(frame.header.type) + ":pastend");
                break;
            }
            b.records.push_back(std::to_string(frame.header.type) + ":" + std::to_string(frame.header.length) +
                                (crcMatches(frame) ? ":ok" : ":badcrc"));
            pos = frame.next;
        }
        blocks.push_back(b);
    }
    fclose(f);
    return blocks;
}

// Sorting the paths keeps the files in the same order on every run.
std::vector<std::string> dataFiles(const std::string& base)
{
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(base))
        if (e.is_regular_file() && e.path().extension() == ".dat")
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<lsw::ManifestRow> manifest(const std::string& path)
{
    std::vector<lsw::ManifestRow> rows;
    std::string error;
    EXPECT_TRUE(lsw::readManifest(path, rows, error)) << error;
    return rows;
}

// Two accounts, one device, two days, two files per type, three blocks per file and four records
// per block. With the seven types the default writes, this makes 56 files, 168 blocks and 672
// records.
lsw::StoreOptions smallStore(const ScratchDir& dir)
{
    lsw::StoreOptions opt;
    opt.base = dir / "store";
    opt.accounts = {"acctA", "acctB"};
    opt.deviceIds = {"7"};
    opt.days = {20101015, 20101016};
    opt.filesPerType = 2;
    opt.blocksPerFile = 3;
    opt.recordsPerBlock = 4;
    opt.manifestPath = dir / "manifest.tsv";
    return opt;
}

}  // namespace

TEST(StoreWriter, PathsFollowTheTree)
{
    // The middle directory groups file indices: 0 and 99 fall in 0, and 123 in 1.
    EXPECT_EQ(logstore::dayDirectory("/b", "acct", "12", 20101015), "/b/log_data/acct/devid_12/20101015");
    EXPECT_EQ(logstore::dataFilePath("/d", 'F', 0), "/d/F/0/0.dat");
    EXPECT_EQ(logstore::dataFilePath("/d", 'F', 123), "/d/F/1/123.dat");
    EXPECT_EQ(logstore::dataFilePath("/d", 'A', 99), "/d/A/0/99.dat");
}

TEST(StoreWriter, WritesEveryFileOfTheTreeAndTheManifestMatchesWhatIsRead)
{
    ScratchDir dir;
    lsw::StoreOptions opt = smallStore(dir);
    lsw::StoreSummary summary;
    std::string error;
    ASSERT_TRUE(lsw::generateStore(opt, summary, error)) << error;
    // Accounts × days × types × files per type: 2 × 2 × 7 × 2 = 56.
    EXPECT_EQ(summary.files, 2u * 2u * 7u * 2u);
    EXPECT_EQ(summary.blocks, summary.files * 3);
    EXPECT_EQ(summary.records, summary.blocks * 4);
    EXPECT_EQ(dataFiles(opt.base).size(), summary.files);
    EXPECT_TRUE(platform::fileExists(opt.base + "/log_data/acctB/devid_7/20101016/S/0/1.dat"));

    // Group the manifest by file and block, then compare with what the access layer reads.
    std::map<std::string, std::map<uint64_t, std::vector<std::string>>> expected;
    for (const auto& row : manifest(opt.manifestPath)) {
        EXPECT_EQ(row.blockState, "ok");
        // Within each file the inner map orders blocks by offset, the same order in which scan
        // meets them, so the i-th seen block pairs with the i-th manifest block.
        expected[row.path][row.blockOffset].push_back(std::to_string(row.type) + ":" + std::to_string(row.length) +
                                                      ":ok");
    }
    ASSERT_EQ(expected.size(), summary.files);
    for (const auto& [path, blocks] : expected) {
        std::vector<SeenBlock> seen = scan(path);
        ASSERT_EQ(seen.size(), blocks.size()) << path;
        // A file sits at <type letter>/<group>/<n>.dat, so two parents up is the type directory.
        char letter = std::filesystem::path(path).parent_path().parent_path().filename().string()[0];
        size_t i = 0;
        for (const auto& [offset, records] : blocks) {
            EXPECT_EQ(seen[i].offset, offset);
            EXPECT_EQ(seen[i].state, "ok");
            EXPECT_EQ(seen[i].records, records);
            EXPECT_EQ(int(seen[i].type), logstore::logTypeIndex(letter)) << path;
            ++i;
        }
    }
}

TEST(StoreWriter, SameSeedSameBytesOtherSeedOtherBytes)
{
    ScratchDir a, b, c;
    std::string error;
    lsw::StoreSummary summary;
    for (auto* d : {&a, &b, &c}) {
        lsw::StoreOptions opt = smallStore(*d);
        // a and b share seed 5 and c uses 99; every other option is the same.
        opt.seed = d == &c ? 99 : 5;
        ASSERT_TRUE(lsw::generateStore(opt, summary, error)) << error;
    }
    std::string file = "/store/log_data/acctA/devid_7/20101015/A/0/1.dat";
    EXPECT_EQ(readFile(a.path() + file), readFile(b.path() + file));
    EXPECT_NE(readFile(a.path() + file), readFile(c.path() + file));
}

TEST(StoreWriter, CompressedShareChoosesTheBlockFormat)
{
    for (double share : {0.0, 1.0}) {
        ScratchDir dir;
        lsw::StoreOptions opt = smallStore(dir);
        opt.compressedFraction = share;
        lsw::StoreSummary summary;
        std::string error;
        ASSERT_TRUE(lsw::generateStore(opt, summary, error)) << error;
        // A share of 0 must give only stored blocks (compress 0), and a share of 1 only compressed
        // ones (compress 1).
        for (const auto& path : dataFiles(opt.base))
            for (const auto& block : scan(path))
                EXPECT_EQ(block.compress, share == 0.0 ? 0u : 1u);
    }
}

TEST(StoreWriter, DamageLandsOnTheBlocksTheManifestNames)
{
    ScratchDir dir;
    lsw::StoreOptions opt = smallStore(dir);
    opt.badCrcBlocks = 3;
    opt.badHeaderBlocks = 2;
    opt.pastEndBlocks = 2;
    opt.rawSizeBlocks = 2;
    lsw::StoreSummary summary;
    std::string error;
    ASSERT_TRUE(lsw::generateStore(opt, summary, error)) << error;
    // 3 + 2 + 2 + 2 damaged blocks.
    EXPECT_EQ(summary.damagedBlocks, 9u);

    std::map<std::string, int> damagedBlocks;
    std::map<std::pair<std::string, uint64_t>, std::vector<std::string>> states;
    for (const auto& row : manifest(opt.manifestPath)) {
        auto key = std::make_pair(row.path, row.blockOffset);
        // A block's state is counted once, on its first manifest row. Every row adds
        // "blockState/recordState" for its own record.
        if (states[key].empty() && row.blockState != "ok")
            ++damagedBlocks[row.blockState];
        states[key].push_back(row.blockState + "/" + row.recordState);
    }
    EXPECT_EQ(damagedBlocks, (std::map<std::string, int>{{"badcrc", 3}, {"badheader", 2}, {"pastend", 2}, {"rawsize", 2}}));

    // Each of the two bad headers hides at most the rest of its file, fewer than blocksPerFile
    // blocks. So more than 168 − 6 blocks must end up checked.
    int checked = 0;
    for (const auto& path : dataFiles(opt.base))
        for (const auto& block : scan(path)) {
            // at() throws, failing the test, when the reader finds a block offset that the
            // manifest does not name.
            const auto& expected = states.at({path, block.offset});
            std::string blockState = expected.front().substr(0, expected.front().find('/'));
            // For these two states the reader yields no records, so only the block state is
            // compared.
            if (blockState == "badheader" || blockState == "rawsize") {
                EXPECT_EQ(block.state, blockState) << path << " " << block.offset;
                ++checked;
                continue;
            }
            ASSERT_EQ(block.records.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                std::string recordState = expected[i].substr(expected[i].find('/') + 1);
                // The last ':' field of a seen record is its state: ok, badcrc or pastend.
                std::string seen = block.records[i].substr(block.records[i].rfind(':') + 1);
                EXPECT_EQ(seen, recordState) << path << " " << block.offset << " " << i;
            }
            ++checked;
        }
    // Blocks behind an invalid header cannot be reached; everything else was compared.
    EXPECT_GT(checked, int(summary.blocks) - 2 * int(opt.blocksPerFile));
}

TEST(StoreWriter, HalfWrittenBlockIsReadOnceTheRestArrives)
{
    ScratchDir dir;
    std::string path = logstore::dataFilePath(dir / "20101015", 'F', 0);
    lsw::DataFileWriter writer(path);
    ASSERT_TRUE(writer.create());
    lsw::BlockSpec first;
    first.blockType = 2;
    first.records = {{1, std::string(100, 'a')}, {1, std::string(50, 'b')}};
    ASSERT_TRUE(writer.appendBlock(first));
    lsw::BlockSpec second = first;
    second.compressed = true;
    std::string whole, error;
    ASSERT_TRUE(lsw::encodeBlock(second, whole, error)) << error;
    // The cut keeps the whole block header plus 10 bytes of its body, so the reader finds a header
    // whose block has not fully arrived.
    size_t cut = logstore::kBlockHeaderSize + 10;
    ASSERT_TRUE(writer.appendPartialBlock(second, cut));

    std::vector<SeenBlock> seen = scan(path);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].state, "ok");
    EXPECT_EQ(seen[1].state, "incomplete");

    // Writing the remaining bytes of the same encoding completes the block at the offset where it
    // began.
    ASSERT_TRUE(writer.appendBytes(whole.substr(cut)));
    seen = scan(path);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].state, "ok");
    // The compressed block reads back with the first block's records: type 1, lengths 100 and 50.
    EXPECT_EQ(seen[1].records, (std::vector<std::string>{"1:100:ok", "1:50:ok"}));
}

TEST(StoreWriter, GeneratorEndsFilesWithHalfWrittenBlocksOnRequest)
{
    ScratchDir dir;
    lsw::StoreOptions opt = smallStore(dir);
    opt.accounts = {"a"};
    opt.days = {20101015};
    opt.halfWrittenLastBlock = true;
    lsw::StoreSummary summary;
    std::string error;
    ASSERT_TRUE(lsw::generateStore(opt, summary, error)) << error;
    // One account, one day and one device leave one set of files per type. The last file of each
    // of the seven types, 1.dat, gets one extra block that is cut short.
    EXPECT_EQ(summary.partialBlocks, 7u);
    for (const auto& path : dataFiles(opt.base)) {
        std::vector<SeenBlock> seen = scan(path);
        bool last = path.ends_with("/1.dat");
        ASSERT_EQ(seen.size(), last ? 4u : 3u) << path;
        EXPECT_EQ(seen.back().state, last ? "incomplete" : "ok");
    }
}

TEST(StoreWriter, AppendContinuesTheLastFile)
{
    ScratchDir dir;
    lsw::StoreOptions opt = smallStore(dir);
    opt.accounts = {"a"};
    opt.days = {20101015};
    opt.types = "T";
    lsw::StoreSummary summary;
    std::string error;
    ASSERT_TRUE(lsw::generateStore(opt, summary, error)) << error;
    std::string day = logstore::dayDirectory(opt.base, "a", "7", 20101015);
    std::string file0 = readFile(logstore::dataFilePath(day, 'T', 0));
    std::string file1 = readFile(logstore::dataFilePath(day, 'T', 1));

    opt.append = true;
    opt.seed = 2;
    ASSERT_TRUE(lsw::generateStore(opt, summary, error)) << error;
    EXPECT_EQ(summary.files, 1u);  // file 1 continued, file 2 new
    EXPECT_EQ(readFile(logstore::dataFilePath(day, 'T', 0)), file0);
    std::string grown = readFile(logstore::dataFilePath(day, 'T', 1));
    ASSERT_GT(grown.size(), file1.size());
    // The earlier bytes of file 1 must stay as they were, with the new blocks only after them.
    EXPECT_EQ(grown.substr(0, file1.size()), file1);
    // File 1 now holds its 3 old and 3 new blocks, and file 2 holds the other 3 of this run's 6.
    EXPECT_EQ(scan(logstore::dataFilePath(day, 'T', 1)).size(), 6u);
    EXPECT_EQ(scan(logstore::dataFilePath(day, 'T', 2)).size(), 3u);
    EXPECT_FALSE(platform::fileExists(logstore::dataFilePath(day, 'T', 3)));
    // Two runs of 2 files × 3 blocks × 4 records give 48 rows, so the manifest covers the records
    // of both runs.
    EXPECT_EQ(manifest(opt.manifestPath).size(), 2u * 2u * 3u * 4u);
}

TEST(StoreWriter, OversizedBlockIsRefusedUnlessDamageWasAskedFor)
{
    lsw::BlockSpec spec;
    // This is one byte over the limit. The record framing takes 12 bytes, since a payload of
    // kMaxBlockSize − 12 fills the block body exactly, as the last check shows.
    spec.records = {{1, std::string(logstore::kMaxBlockSize - 12 + 1, 'x')}};
    std::string out, error;
    EXPECT_FALSE(lsw::encodeBlock(spec, out, error));
    EXPECT_NE(error.find("exceeds"), std::string::npos);
    spec.records[0].payload.pop_back();
    EXPECT_TRUE(lsw::encodeBlock(spec, out, error));
    EXPECT_EQ(out.size(), logstore::kBlockHeaderSize + logstore::kMaxBlockSize);
}

TEST(StoreWriter, RefusesMoreDamageThanBlocks)
{
    ScratchDir dir;
    lsw::StoreOptions opt = smallStore(dir);
    opt.badCrcBlocks = 1000;
    lsw::StoreSummary summary;
    std::string error;
    EXPECT_FALSE(lsw::generateStore(opt, summary, error));
    // 168 is the number of blocks in the small store, and the error must name it.
    EXPECT_NE(error.find("only 168"), std::string::npos) << error;
}

namespace {

// First and second payload words of every record in the whole blocks of a data file, in order.
std::vector<std::pair<uint32_t, uint32_t>> headerWords(const std::string& path)
{
    std::vector<std::pair<uint32_t, uint32_t>> words;
    FILE* f = fopen(path.c_str(), "rb");
    EXPECT_NE(f, nullptr) << path;
    if (!f)
        return words;
    uint64_t size = 0;
    platform::fileSize(path, size);
    EXPECT_EQ(getFileHeader(f, nullptr), 0);
    std::vector<unsigned char> z(logstore::kMaxBlockSize), raw(logstore::kMaxBlockSize);
    BlockBuffers buffers{z.data(), raw.data(), logstore::kMaxBlockSize};
    // Only whole, readable blocks are walked; the first block that is not Ok ends the list.
    for (BlockRead r = readBlockNoWait(f, size, buffers); r.status == BlockReadStatus::Ok;
         r = readBlockNoWait(f, size, buffers)) {
        RecordFrame frame;
        // Every payload here begins with two 32-bit words: the record number and the word naming
        // the device.
        for (uint32_t pos = 0; frameAt(raw.data(), r.rawLength, pos, frame) == FrameStatus::Ok; pos = frame.next)
            words.emplace_back(decodeU32(frame.payload), decodeU32(frame.payload + 4));
    }
    fclose(f);
    return words;
}

}  // namespace

// The loader's day tables key rows by (record number, second word): a writer that numbered
// records across devices, or gave two devices of an account the same second word, would make
// the loader drop one device's rows as duplicates of the other's.
TEST(StoreContract, NumbersRestartPerDeviceDayAndTypeAndTheSecondWordNamesTheDevice)
{
    ScratchDir dir;
    lsw::StoreOptions opt = smallStore(dir);
    opt.deviceIds = {"7", "12", "gw-east"};
    opt.types = "AF";
    opt.manifestPath.clear();
    lsw::StoreSummary summary;
    std::string error;
    ASSERT_TRUE(lsw::generateStore(opt, summary, error)) << error;
    // A numeric device id is its own word. Any other id is the CRC over its bytes, here the 7
    // bytes of "gw-east".
    EXPECT_EQ(lsw::deviceWordOf("7"), 7u);
    EXPECT_EQ(lsw::deviceWordOf("12"), 12u);
    EXPECT_EQ(lsw::deviceWordOf("gw-east"), sharedCrc().compute("gw-east", 7));

    auto checkType = [&](const std::string& account, const std::string& device, int day, char type,
                         uint32_t expectedCount) {
        std::string dayDir = logstore::dayDirectory(opt.base, account, device, day);
        uint32_t next = 1;
        // The files of one type are walked from index 0 until one is missing. Numbering must run
        // 1, 2, 3 and so on across all of them, with no gap and no reset.
        for (uint32_t n = 0; platform::fileExists(logstore::dataFilePath(dayDir, type, n)); ++n)
            for (const auto& [number, word] : headerWords(logstore::dataFilePath(dayDir, type, n))) {
                // Each record of the series must carry the next number and its device's word.
                EXPECT_EQ(number, next++) << dayDir << " " << type;
                EXPECT_EQ(word, lsw::deviceWordOf(device)) << dayDir << " " << type;
            }
        EXPECT_EQ(next - 1, expectedCount) << dayDir << " " << type;
    };
    // 2 files × 3 blocks × 4 records = 24 records per device, day and type.
    const uint32_t perType = opt.filesPerType * opt.blocksPerFile * opt.recordsPerBlock;
    // Every series of every account, device, day and type must hold exactly its own 24 records.
    for (const auto& account : opt.accounts)
        for (const auto& device : opt.deviceIds)
            for (int day : opt.days)
                for (char type : opt.types)
                    checkType(account, device, day, type, perType);

    // An appending run goes on counting where the records of the day and type stop.
    opt.append = true;
    opt.seed = 9;
    ASSERT_TRUE(lsw::generateStore(opt, summary, error)) << error;
    // For every device, the F series of acctA on the second day must now hold 48 records, numbered
    // without a break after the first run's 24.
    for (const auto& device : opt.deviceIds)
        checkType("acctA", device, 20101016, 'F', 2 * perType);
    // File 1 of type A held 3 blocks of 4 records and gained 3 more blocks from the appending run,
    // giving 24 records.
    EXPECT_EQ(lsw::countRecords(logstore::dataFilePath(logstore::dayDirectory(opt.base, "acctA", "7", 20101015), 'A', 1)),
              2 * opt.blocksPerFile * opt.recordsPerBlock);
}

TEST(StoreContract, DevicesThatWouldShareASecondWordAreRefused)
{
    ScratchDir dir;
    lsw::StoreOptions opt = smallStore(dir);
    // "7" and "007" both read as the number 7, so they would share a second word.
    opt.deviceIds = {"7", "007"};
    lsw::StoreSummary summary;
    std::string error;
    EXPECT_FALSE(lsw::generateStore(opt, summary, error));
    EXPECT_NE(error.find("devices 7 and 007 would share the second header word 7"), std::string::npos) << error;
    // The refusal comes before anything is written: not even the store base exists.
    EXPECT_FALSE(platform::fileExists(opt.base));
}
