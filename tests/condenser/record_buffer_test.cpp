// The record buffer is cleared before each fill only as far as the last fill wrote: whatever
// lies after the records in hand is still zero, the bytes of a longer earlier fill included.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "condenser/mid_table_reader.h"
#include "condenser/record_buffer.h"
#include "support/condenser/mid_table_store.h"
#include "support/run_log_capture.h"

namespace {

bool zeroFrom(const RecordBuffer& buffer, uint32_t from, uint32_t to)
{
    return std::all_of(buffer.data() + from, buffer.data() + to, [](unsigned char b) { return b == 0; });
}

// A shorter fill after a longer one: stale records of the longer one past the shorter one's end
// would be there for a caller that walks past the byte count.
TEST(RecordBuffer, ShorterFillLeavesNoBytesOfTheLongerOne)
{
    RunLogCapture log;
    MidtableStore store;
    store.writeData(20101015, 'A', 0, MidtableStore::makeBlocks('A', 3, 40, 5));
    store.writeData(20101015, 'A', 1, MidtableStore::makeBlocks('A', 1, 2, 6));
    CMidtableReader reader(store.device(), 'A', nullptr, nullptr);
    ASSERT_EQ(reader.Init(), 0);
    reader.SwitchDay(20101015);

    RecordBuffer buffer;
    ASSERT_TRUE(buffer.allocate());
    EXPECT_TRUE(zeroFrom(buffer, 0, RecordBuffer::kSize)) << "allocated zeroed";
    uint32_t longer = 0, shorter = 0;
    ASSERT_EQ(reader.OpenFile(0), 0);
    ASSERT_EQ(reader.ReadRecords(buffer, longer), 0);
    ASSERT_EQ(reader.OpenFile(1), 0);
    ASSERT_EQ(reader.ReadRecords(buffer, shorter), 0);
    ASSERT_GT(shorter, 0u);
    ASSERT_LT(shorter, longer);
    EXPECT_EQ(buffer.used(), shorter);
    EXPECT_TRUE(zeroFrom(buffer, shorter, longer + 4096));

    // The call that finds the end clears what the last fill wrote.
    uint32_t none = 1;
    EXPECT_EQ(reader.ReadRecords(buffer, none), logstore::kEndOfData);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(buffer.used(), 0u);
    EXPECT_TRUE(zeroFrom(buffer, 0, longer + 4096));
}

// A buffer that was never allocated is refused rather than written.
TEST(RecordBuffer, UnallocatedBufferIsRefused)
{
    RunLogCapture log;
    MidtableStore store;
    store.writeData(20101015, 'T', 0, MidtableStore::makeBlocks('T', 1, 3, 7));
    CMidtableReader reader(store.device(), 'T', nullptr, nullptr);
    ASSERT_EQ(reader.Init(), 0);
    reader.SwitchDay(20101015);
    ASSERT_EQ(reader.OpenFile(0), 0);
    RecordBuffer buffer;
    uint32_t bytes = 7;
    EXPECT_EQ(reader.ReadRecords(buffer, bytes), logstore::kInvalidArgument);
    EXPECT_EQ(bytes, 0u);
    EXPECT_TRUE(log.hasLine(LOG_ERROR, "param is not correct"));
}

}  // namespace
