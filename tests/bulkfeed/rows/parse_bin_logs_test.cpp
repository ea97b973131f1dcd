// The block walk: entries framed by type and length, types without rows passed over, the walk
// ended by a failure or a stop, and processed ids advanced per reader only for records whose
// rows are all written.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "common/logstore/record_layout.h"
#include "common/runtime/running_flag.h"
#include "support/bulkfeed/formatter_fixture.h"
#include "support/fake_env.h"

namespace {

using namespace layout;

// These are indexes into m_processedIds, one per reader. They are not record types.
constexpr int kReaderA = 0, kReaderF = 1, kReaderT = 3;

class ParseBinLogs : public FormatterTest {
protected:
    // requestStop clears g_running. Setting it back to 1 keeps a stop from one test out of the
    // next.
    void TearDown() override { g_running = 1; }
};

TEST_F(ParseBinLogs, EmptyBlockWritesNothing)
{
    // A null pointer or a zero size counts as an empty block: the result is 0, and no row is
    // written and no call recorded.
    EXPECT_EQ(formatter->ParseBinLogs(kReaderA, nullptr, 10), 0);
    EXPECT_EQ(formatter->ParseBinLogs(kReaderA, "x", 0), 0);
    EXPECT_TRUE(formatter->closeAndRead().empty());
    EXPECT_TRUE(formatter->calls.empty());
}

TEST_F(ParseBinLogs, TypesWithoutRowsArePassedOverByTheirLength)
{
    EntryBlock block;
    // Types 12, 0, 5, 13, 16 and 0xFFFFFFFF give no rows. Each is skipped by its framed length,
    // even when its payload is a whole traffic record, tabs or nothing. Only records 1 and 8 are
    // written, and the id ends at 8.
    block.add(kTraffic, samplePayload(kTraffic, 1))
        .add(12, samplePayload(kTraffic, 2))
        .add(0, "abc")
        .add(5, std::string(40, '\t'))
        .add(13, "")
        .add(16, "x")
        .add(0xFFFFFFFFu, "yz")
        .add(kTraffic, samplePayload(kTraffic, 8));
    ASSERT_EQ(parse(block, kReaderF), 0);
    std::vector<std::string> rows = formatter->rowsOf('F');
    ASSERT_EQ(rows.size(), 2u);
    // Column 1 of a row is its record number.
    EXPECT_EQ(columnsOf(rows[0])[1], "1");
    EXPECT_EQ(columnsOf(rows[1])[1], "8");
    EXPECT_EQ(formatter->m_processedIds[kReaderF], 8u);
}

TEST_F(ParseBinLogs, FrameLeavingTheBlockFailsWithoutReadingBeyond)
{
    // Each tail follows one good traffic record. A bad frame makes the walk return 3 and log
    // "leaves the block". The row and the processed id of record 1 are kept.
    struct Case {
        const char* name;
        EntryBlock tail;
    } cases[] = {
        {"length beyond the block", EntryBlock().addFramed(kTraffic, 1000, samplePayload(kTraffic, 2))},
        {"negative length", EntryBlock().addFramed(kTraffic, -8, samplePayload(kTraffic, 2))},
        {"header cut short", EntryBlock().addBytes(std::string("\x01\x00\x00\x00\x10", 5))},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunLogCapture caseLog;
        RecordingFormatter f(scratch);
        EntryBlock block;
        block.add(kTraffic, samplePayload(kTraffic, 1)).addBytes(c.tail.bytes());
        EXPECT_EQ(f.ParseBinLogs(kReaderF, block.data(), block.size()), 3);
        EXPECT_TRUE(caseLog.contains("leaves the block"));
        EXPECT_EQ(f.rowsOf('F').size(), 1u);  // the rows before stay written
        EXPECT_EQ(f.m_processedIds[kReaderF], 1u);
    }
}

TEST_F(ParseBinLogs, StopEndsTheWalkAfterTheCurrentRecord)
{
    EntryBlock block;
    for (uint32_t n = 1; n <= 5; ++n)
        block.add(kTraffic, samplePayload(kTraffic, n));
    int asked = 0;
    // The second ask asks for a stop but reports no flush due. The walk still finishes record 2
    // and then ends, with two rows and id 2.
    formatter->flushDue = [&] {
        if (++asked == 2)
            requestStop();
        return false;
    };
    EXPECT_EQ(parse(block, kReaderF), 0);
    EXPECT_EQ(formatter->rowsOf('F').size(), 2u);
    EXPECT_EQ(formatter->m_processedIds[kReaderF], 2u);
}

TEST_F(ParseBinLogs, ProcessedIdBelongsToTheReaderBeingDrained)
{
    // A type-6 record inside an F file is numbered in F's count: it must not move T's id.
    formatter->m_processedIds[kReaderT] = 77;
    EntryBlock block;
    block.add(kTraffic, samplePayload(kTraffic, 1))
        .add(kTraffic, samplePayload(kTraffic, 2))
        .add(kOnlineTime, samplePayload(kOnlineTime, 3));
    ASSERT_EQ(parse(block, kReaderF), 0);
    EXPECT_EQ(formatter->m_processedIds[kReaderF], 3u);
    EXPECT_EQ(formatter->m_processedIds[kReaderT], 77u);
    // The type-6 record still writes its T row, even though it is counted under F.
    EXPECT_EQ(formatter->rowsOf('T').size(), 1u);

    // Action records count under the reader of A through their pair of rows.
    EntryBlock actions;
    // Records 4 and 5 each write an A row and a row of their own letter. The A reader's id reaches
    // 5 while F's stays at 3.
    actions.add(kActionM, samplePayload(kActionM, 4)).add(kActionU, samplePayload(kActionU, 5));
    ASSERT_EQ(parse(actions, kReaderA), 0);
    EXPECT_EQ(formatter->m_processedIds[kReaderA], 5u);
    EXPECT_EQ(formatter->m_processedIds[kReaderF], 3u);
}

TEST_F(ParseBinLogs, FailedRowStopsTheWalkAndKeepsTheRecordUnprocessed)
{
    FakeEnv env;
    // Opening the U row file fails with EACCES, and every other path opens through the system
    // environment, so only the U row of record 2 fails.
    env.onOpen = [](const char* path, const char* mode) -> FILE* {
        if (std::string(path).find("/U20101015.tmp") != std::string::npos) {
            errno = EACCES;
            return nullptr;
        }
        return platform::systemEnv().openFile(path, mode);
    };
    EntryBlock block;
    block.add(kActionP, samplePayload(kActionP, 1))
        .add(kActionU, samplePayload(kActionU, 2))
        .add(kActionP, samplePayload(kActionP, 3));
    // Record 1 is written whole. Record 2 fails at its U row, so the result is 3 and the id stays
    // at 1. Record 3 is never reached, which is why only one P row exists.
    EXPECT_EQ(parse(block, kReaderA), 3);
    EXPECT_EQ(formatter->m_processedIds[kReaderA], 1u);
    EXPECT_TRUE(log.contains("open file fail : "));
    EXPECT_TRUE(log.hasLine(2, "OpenItem fail"));
    EXPECT_TRUE(log.hasLine(2, "10 "));
    EXPECT_EQ(formatter->rowsOf('A').size(), 2u);  // record 2's A row went before its U row failed
    EXPECT_EQ(formatter->rowsOf('P').size(), 1u);
}

TEST_F(ParseBinLogs, RecoveryAndStopFromTheFlushEndTheWalkAtOnce)
{
    for (int result : {-553, -552}) {
        SCOPED_TRACE(result);
        RecordingFormatter f(scratch);
        // A flush is due as soon as any rows are written, that is, after record 1. The forced
        // load's result is then returned unchanged, and records 2 and 3 are not written.
        f.flushDue = [&] { return f.fileInfo().totalfilesize > 0; };
        f.forceLoadResult = result;
        EntryBlock block;
        block.add(kTraffic, samplePayload(kTraffic, 1)).add(kTraffic, samplePayload(kTraffic, 2));
        block.add(kTraffic, samplePayload(kTraffic, 3));
        EXPECT_EQ(f.ParseBinLogs(kReaderF, block.data(), block.size()), result);
        EXPECT_EQ(f.m_processedIds[kReaderF], 1u);
        EXPECT_EQ(f.rowsOf('F').size(), 1u);
    }
    // Between them the two results log the recovery line at level 2 and the stop line at level 0.
    EXPECT_TRUE(log.hasLine(2, "ForceLoadFiles fail, need recover"));
    EXPECT_TRUE(log.hasLine(0, "stop loader"));
}

}  // namespace
