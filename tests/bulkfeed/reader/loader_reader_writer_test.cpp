// The reader against a writer that is still at work: blocks appended to a file after it was
// measured, the next file started meanwhile, files that cannot be opened yet or whose header or
// last block is not complete yet. Every record is read exactly once, under one number.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "bulkfeed/reader/loader_reader.h"
#include "common/logstore/log_store_format.h"
#include "common/platform/clock.h"
#include "common/platform/file.h"
#include "support/bulkfeed/loader_day.h"
#include "support/bulkfeed/source_log.h"
#include "support/fake_env.h"
#include "support/forked_child.h"
#include "support/run_log_capture.h"
#include "tools/logstore_writer/data_file_writer.h"
#include "tools/logstore_writer/rng.h"

namespace {

const char* const kSource = "loaderreader";

std::vector<uint32_t> range(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> v;
    for (uint32_t i = first; i <= last; ++i)
        v.push_back(i);
    return v;
}

}  // namespace

// The writer appends to file 0 after the reader measured it, then starts file 1. Reading on to
// file 1 at the old size would lose the appended block for good.
TEST(LoaderReaderRollover, BlocksAppendedBeforeTheNextFileStartedAreRead)
{
    LoaderDay day;
    day.writeData('F', 0, {sequencedBlock('F', 1, 3)});
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('F').c_str()), 0);
    day.appendBlock('F', 0, sequencedBlock('F', 4, 3, true));
    day.writeData('F', 1, {sequencedBlock('F', 7, 3)});
    EXPECT_EQ(r.drain(), 2);
    EXPECT_EQ(r.sequences(), range(1, 9));
    EXPECT_EQ(r.numbers(), range(1, 9));
}

// A block whose header is on disk but whose body is not complete yet yields nothing and leaves
// the committed position before it; once the writer finishes it, it is read in full, by the
// same reader and by one that starts again from the saved status.
TEST(LoaderReaderRollover, BlockStillBeingWrittenIsReadOnceComplete)
{
    std::string whole, error;
    ASSERT_TRUE(lsw::encodeBlock(sequencedBlock('T', 4, 3, true), whole, error)) << error;
    for (size_t cut : {size_t(10), logstore::kBlockHeaderSize, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        LoaderDay partial;
        partial.writeData('T', 0, {sequencedBlock('T', 1, 3)});
        partial.appendBytes('T', 0, whole.substr(0, cut));
        ReaderUnderTest r;
        ASSERT_EQ(r->open(partial.typeDirectory('T').c_str()), 0);
        EXPECT_EQ(r.drain(), 2);
        EXPECT_EQ(r.sequences(), range(1, 3));
        const FileStatus before = r->committed();
        EXPECT_EQ(r->saveReadStatus(3), 0);
        EXPECT_EQ(r.drain(), 2);
        EXPECT_EQ(r->committed(), before);

        partial.appendBytes('T', 0, whole.substr(cut));
        EXPECT_EQ(r.drain(), 2);
        EXPECT_EQ(r.sequences(), range(1, 6));
        EXPECT_EQ(r.numbers(), range(1, 6));

        ReaderUnderTest fresh;
        ASSERT_EQ(fresh->open(partial.typeDirectory('T').c_str()), 0);
        EXPECT_EQ(fresh.drain(), 2);
        EXPECT_EQ(fresh.sequences(), range(4, 6));
        EXPECT_EQ(fresh.numbers(), range(4, 6));
    }
}

// A writer that died inside a block and went on with the next file: the cut block is given up
// once the next file exists and the file has stopped growing.
TEST(LoaderReaderRollover, CutLastBlockIsLeftOnceTheNextFileExists)
{
    LoaderDay day;
    std::string whole, error;
    ASSERT_TRUE(lsw::encodeBlock(sequencedBlock('W', 100, 3), whole, error)) << error;
    day.writeData('W', 0, {sequencedBlock('W', 1, 2)});
    day.appendBytes('W', 0, whole.substr(0, whole.size() / 2));
    day.writeData('W', 1, {sequencedBlock('W', 3, 2)});
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('W').c_str()), 0);
    EXPECT_EQ(r.drain(), 2);
    EXPECT_EQ(r.sequences(), range(1, 4));
    EXPECT_EQ(r.numbers(), range(1, 4));
}

// A file that exists but cannot be opened (yet) is waited for, not skipped: skipping it would
// lose its records and shift every later number, so that the unique key drops other rows.
TEST(LoaderReaderRollover, UnopenableFileIsReadOnceItBecomesReadable)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    LoaderDay day;
    day.writeData('S', 0, {sequencedBlock('S', 1, 2)});
    day.writeData('S', 1, {sequencedBlock('S', 3, 2)});
    day.writeData('S', 2, {sequencedBlock('S', 5, 2)});
    const std::string locked = day.dataFile('S', 1);
    bool refuse = true;
    FakeEnv env;
    env.onOpen = [&](const char* path, const char* mode) -> FILE* {
        if (refuse && locked == path) {
            errno = EACCES;
            return nullptr;
        }
        return platform::systemEnv().openFile(path, mode);
    };
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('S').c_str()), 0);
    EXPECT_EQ(r.drain(), 2);
    EXPECT_EQ(r.drain(), 2);
    EXPECT_EQ(r.sequences(), range(1, 2));
    EXPECT_TRUE(
        hasSourceLine(log.text(), LOG_ERROR, kSource, "open " + locked + " fail errno 13, try again later S 1 28 2"))
        << log.text();
    ASSERT_EQ(r->saveReadStatus(2), 0);

    // Reopened by the driver while the file is still locked: nothing to read yet.
    ReaderUnderTest second;
    ASSERT_EQ(second->open(day.typeDirectory('S').c_str()), 0);
    EXPECT_EQ(second.drain(), 2);
    EXPECT_TRUE(second.entries().empty());

    refuse = false;
    EXPECT_EQ(r.drain(), 2);
    EXPECT_EQ(r.sequences(), range(1, 6));
    EXPECT_EQ(r.numbers(), range(1, 6));
    EXPECT_EQ(second.drain(), 2);
    EXPECT_EQ(second.numbers(), range(3, 6));
}

// The writer has created the next file but not finished its header: not a wrong header.
TEST(LoaderReaderRollover, NextFileWithItsHeaderNotCompleteIsWaitedFor)
{
    LoaderDay day;
    day.writeData('Q', 0, {sequencedBlock('Q', 1, 2)});
    std::string header = lsw::encodeFileHeader("lsgen");
    writeFile(day.dataFile('Q', 1), header.substr(0, 10));
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('Q').c_str()), 0);
    EXPECT_EQ(r.drain(), 2);
    EXPECT_EQ(r.sequences(), range(1, 2));
    day.appendBytes('Q', 1, header.substr(10));
    day.appendBlock('Q', 1, sequencedBlock('Q', 3, 2));
    EXPECT_EQ(r.drain(), 2);
    EXPECT_EQ(r.sequences(), range(1, 4));
}

// A real writer process appends blocks (some in two writes, so the reader meets half-written
// blocks) and starts file after file while this process reads as the loader's driver does,
// over and over: open, drain, save the position, close. At every rollover the writer waits
// until the reader has opened (and so measured) the file, then appends its last block and
// starts the next file before the reader drains. Every record arrives exactly once, in order,
// numbered 1, 2, 3, ...
TEST(LoaderReaderRollover, WriterProcessRollingOverFilesLosesAndRepeatsNothing)
{
    LoaderDay day;
    const uint32_t files = 20, blocksPerFile = 5, recordsPerBlock = 10;
    const uint32_t total = files * blocksPerFile * recordsPerBlock;
    ForkedChild writer([&](int reportFd, int commandFd) {
        lsw::Rng rng(4711);
        uint32_t sequence = 1;
        auto append = [&](lsw::DataFileWriter& file) {
            lsw::BlockSpec spec = sequencedBlock('F', sequence, recordsPerBlock, rng.chance(0.5));
            sequence += recordsPerBlock;
            std::string bytes, error;
            if (!lsw::encodeBlock(spec, bytes, error))
                return false;
            size_t cut = rng.chance(0.3) ? rng.below(uint32_t(bytes.size())) : bytes.size();
            if (!file.appendBytes(bytes.substr(0, cut)))
                return false;
            if (cut == bytes.size())
                return true;
            platform::sleepMs(1);
            return file.appendBytes(bytes.substr(cut));
        };
        lsw::DataFileWriter first(day.dataFile('F', 0));
        if (!first.create())
            return 1;
        for (uint32_t f = 0; f < files; ++f) {
            lsw::DataFileWriter file(day.dataFile('F', f));
            for (uint32_t b = 0; b + 1 < blocksPerFile; ++b) {
                if (!append(file))
                    return 2;
                platform::sleepMs(rng.below(3));
            }
            if (!writeAll(reportFd, "ready\n") || readLineFrom(commandFd) != "go")
                return 3;
            if (!append(file))
                return 2;
            if (f + 1 < files && !lsw::DataFileWriter(day.dataFile('F', f + 1)).create())
                return 1;
            if (!writeAll(reportFd, f + 1 < files ? "rolled\n" : "done\n"))
                return 3;
        }
        return 0;
    });

    std::vector<uint32_t> sequences, numbers;
    ReaderUnderTest r;
    // One pass of the driver: open at the saved position, drain, save, close. With go, the
    // writer is let on between the open and the drain.
    auto pass = [&](bool letWriterOn, std::string& writerSaid) {
        int rc = r->open(day.typeDirectory('F').c_str());
        ASSERT_NE(rc, 3);
        if (letWriterOn) {
            ASSERT_TRUE(writer.sendLine("go"));
            writerSaid = writer.readLine();
        }
        if (rc != 0)
            return;
        ASSERT_EQ(r->processedId(), numbers.size());
        r.entries().clear();
        ASSERT_EQ(r.drain(), 2);
        for (const auto& e : r.entries()) {
            sequences.push_back(e.sequence());
            numbers.push_back(e.number());
        }
        ASSERT_EQ(r->saveReadStatus(uint32_t(numbers.size())), 0);
        ASSERT_EQ(r->close(), 0);
    };
    std::string said;
    int rollovers = 0;
    for (int polls = 0; polls < 1000000 && said != "done"; ++polls) {
        if (!writer.hasOutput(0)) {
            ASSERT_NO_FATAL_FAILURE(pass(false, said));
            continue;
        }
        ASSERT_EQ(writer.readLine(), "ready");
        ASSERT_NO_FATAL_FAILURE(pass(false, said));  // caught up with the file
        ASSERT_NO_FATAL_FAILURE(pass(true, said));
        ASSERT_TRUE(said == "rolled" || said == "done") << said;
        ++rollovers;
    }
    ASSERT_EQ(said, "done") << "the writer did not finish within the polls";
    ASSERT_NO_FATAL_FAILURE(pass(false, said));
    EXPECT_EQ(writer.wait(), 0);
    EXPECT_EQ(rollovers, int(files));
    EXPECT_EQ(sequences, range(1, total));
    EXPECT_EQ(numbers, range(1, total));
}
