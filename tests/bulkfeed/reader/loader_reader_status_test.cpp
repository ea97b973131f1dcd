// The loader reader's positions: which position saveReadStatus writes for a processed id, a
// save that failed, resetting a type after its status file was deleted, closing, whether a day
// has more data, and read-only access to the writer's files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulkfeed/reader/loader_reader.h"
#include "bulkfeed/reader/loader_walks.h"
#include "common/platform/file.h"
#include "support/bulkfeed/loader_day.h"
#include "support/bulkfeed/source_log.h"
#include "support/fake_env.h"
#include "support/read_only_data_files.h"
#include "support/run_log_capture.h"

namespace {

const char* const kSource = "loaderreader";

// Three blocks of three records in file 0 of type F.
void writeThreeBlocks(const LoaderDay& day)
{
    day.writeData('F', 0, {sequencedBlock('F', 1, 3), sequencedBlock('F', 4, 3, true), sequencedBlock('F', 7, 3)});
}

FileStatus saved(const LoaderDay& day)
{
    FileStatus status{99, 99, 99};
    EXPECT_TRUE(day.readStatus('F', status));
    return status;
}

}  // namespace

TEST(LoaderReaderSave, ProcessedIdChoosesTheCommittedOrThePreviousPosition)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    LoaderDay day;
    writeThreeBlocks(day);
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('F').c_str()), 0);
    ASSERT_EQ(r.read(), 0);
    const FileStatus afterFirst = r->committed();

    // Equal to the committed count: the committed position.
    EXPECT_EQ(r->saveReadStatus(3), 0);
    EXPECT_EQ(saved(day), afterFirst);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_INFO, kSource, "save max record id 3 3 F 0"));
    EXPECT_EQ(r->processedId(), 3u);

    // Again without progress: nothing is written.
    FakeEnv env;
    EXPECT_EQ(r->saveReadStatus(3), 0);
    EXPECT_EQ(env.commits, 0);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_DETAIL, kSource,
                              "record id not increase, do not save " + day.typeDirectory('F') + " F 0 " +
                                  std::to_string(afterFirst.offset) + " 3"));

    // Smaller than the committed count: the block boundary before it.
    ASSERT_EQ(r.read(), 0);
    const FileStatus afterSecond = r->committed();
    ASSERT_EQ(r.read(), 0);
    EXPECT_EQ(r->previous(), afterSecond);
    EXPECT_EQ(r->saveReadStatus(8), 0);
    EXPECT_EQ(saved(day), afterSecond);
    EXPECT_EQ(r->lastSavedRecordId(), 6u);

    // Above what was handed out: a failure, nothing written.
    int commits = env.commits;
    EXPECT_EQ(r->saveReadStatus(10), 3);
    EXPECT_EQ(env.commits, commits);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource, "processedId 10, m_tmpFs.recordid 9 F "));
    EXPECT_EQ(saved(day), afterSecond);
}

// The caller says which records reached the database. A processed id below the previous block
// boundary leaves the records up to that boundary unloaded: saving the boundary would mark them
// read and lose them after a restart.
TEST(LoaderReaderSave, NeverSavesAPositionBeyondTheProcessedId)
{
    LoaderDay day;
    writeThreeBlocks(day);
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('F').c_str()), 0);
    ASSERT_EQ(r.drain(), 2);
    ASSERT_EQ(r->previous().recordid, 6u);
    EXPECT_EQ(r->saveReadStatus(4), 0);
    FileStatus status;
    EXPECT_FALSE(day.readStatus('F', status));
    EXPECT_EQ(r->lastSavedRecordId(), 0u);

    // Reopened, the records after the last saved position come again.
    ReaderUnderTest again;
    ASSERT_EQ(again->open(day.typeDirectory('F').c_str()), 0);
    EXPECT_EQ(again.drain(), 2);
    EXPECT_EQ(again.sequences().front(), 1u);
}

// A save that did not reach the disk is tried again by the next call with the same processed
// id, not refused as "record id not increase".
TEST(LoaderReaderSave, FailedSaveIsTriedAgain)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    LoaderDay day;
    writeThreeBlocks(day);
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('F').c_str()), 0);
    ASSERT_EQ(r.read(), 0);
    {
        FakeEnv env;
        env.onCommit = [](FILE*) {
            errno = EIO;
            return -1;
        };
        EXPECT_EQ(r->saveReadStatus(3), 3);
    }
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource, "saveStatusFile fail " + day.statusFile('F') + " -9975"));
    FileStatus status;
    EXPECT_FALSE(day.readStatus('F', status));
    EXPECT_EQ(r->saveReadStatus(3), 0);
    EXPECT_EQ(saved(day), r->committed());
}

// After the type's status file was deleted (a damaged table is loaded again), the reader starts
// at the first block of file 0, not at offset 0 inside the file header.
TEST(LoaderReaderSave, ResetStartsAgainAtTheFirstRecordOfTheDay)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    LoaderDay day;
    writeThreeBlocks(day);
    day.writeData('F', 1, {sequencedBlock('F', 10, 2)});
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('F').c_str()), 0);
    ASSERT_EQ(r.drain(), 2);
    ASSERT_EQ(r->saveReadStatus(11), 0);
    ASSERT_EQ(platform::removeFile(day.statusFile('F')), 0);

    r->resetFileStatus();
    EXPECT_EQ(r->committed(), (FileStatus{0, 28, 0}));
    EXPECT_EQ(r->previous(), (FileStatus{0, 28, 0}));
    EXPECT_EQ(r->readPosition(), (FileStatus{0, 28, 0}));
    EXPECT_EQ(r->lastSavedRecordId(), 0u);
    EXPECT_EQ(r->processedId(), 0u);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_INFO, kSource, "resetFileStatus F 0 28 0"));

    r.entries().clear();
    EXPECT_EQ(r.drain(), 2);
    std::vector<uint32_t> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(r.sequences(), all);
    EXPECT_EQ(r.numbers(), all);
    EXPECT_EQ(r->saveReadStatus(11), 0);
    EXPECT_EQ(saved(day).recordid, 11u);
}

TEST(LoaderReaderSave, ClosingDiscardsWhatWasNotSaved)
{
    LoaderDay day;
    writeThreeBlocks(day);
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('F').c_str()), 0);
    ASSERT_EQ(r.read(), 0);
    ASSERT_EQ(r->saveReadStatus(3), 0);
    ASSERT_EQ(r.read(), 0);
    EXPECT_EQ(r->close(), 0);
    EXPECT_FALSE(r->isFileOpen());
    ASSERT_EQ(r->open(day.typeDirectory('F').c_str()), 0);
    EXPECT_EQ(r->readPosition().recordid, 3u);
}

TEST(LoaderReaderMoreData, UnreadBlocksAndLaterFilesCount)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    LoaderDay day;
    day.writeData('T', 0, {sequencedBlock('T', 1, 2)});
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('T').c_str()), 0);
    EXPECT_EQ(r->dateHaveMoreData(), 1);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_DETAIL, kSource,
                              "dateHaveMoreData, oldOffset 28, m_curFileSize " + std::to_string(r->currentFileSize())));
    ASSERT_EQ(r.drain(), 2);
    EXPECT_EQ(r->dateHaveMoreData(), 0);
    day.writeData('T', 1, {});
    EXPECT_EQ(r->dateHaveMoreData(), 1);
}

// The loader needs no write permission on the writer's files.
TEST(LoaderReaderOpenMode, DataFilesAreOpenedForReadingOnly)
{
    LoaderDay day;
    writeThreeBlocks(day);
    day.writeData('F', 1, {sequencedBlock('F', 10, 2)});
    ReadOnlyDataFiles readOnly;
    ReaderUnderTest r;
    ASSERT_EQ(r->open(day.typeDirectory('F').c_str()), 0);
    EXPECT_EQ(r.drain(), 2);
    EXPECT_EQ(r.entries().size(), 11u);
    EXPECT_EQ(r->saveReadStatus(11), 0);
    uint64_t left = 1;
    EXPECT_EQ(getLeftSize(day.dayDirectory().c_str(), &left), 0);
    EXPECT_EQ(left, 0u);
    std::vector<int> dates;
    EXPECT_EQ(getNewLogDates(day.deviceDirectory().c_str(), dates), -1);
    EXPECT_TRUE(readOnly.refused.empty()) << readOnly.refused.front();
}
