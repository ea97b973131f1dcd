// The summary builder's reader opens the writer's data files for reading only: without write
// permission on them it must still check, open and read them.
#include <gtest/gtest.h>

#include <vector>

#include "condenser/mid_table_reader.h"
#include "support/condenser/mid_table_store.h"
#include "support/read_only_data_files.h"
#include "support/run_log_capture.h"

TEST(MidtableReaderOpenMode, ReadsDataFilesWithoutWritePermission)
{
    RunLogCapture log;
    MidtableStore store;
    store.writeData(20101015, 'A', 0, MidtableStore::makeBlocks('A', 2, 3, 5));
    ReadOnlyDataFiles readOnly;
    CMidtableReader reader(store.device(), 'A', nullptr, nullptr);
    ASSERT_EQ(reader.Init(), 0);
    reader.SwitchDay(20101015);
    EXPECT_EQ(reader.CheckOpenable(0), 0);
    ASSERT_EQ(reader.OpenFile(0), 0);
    std::vector<unsigned char> buffer(CMidtableReader::kRecordBufferSize);
    uint32_t bytes = 0;
    EXPECT_EQ(reader.ReadRecords(buffer.data(), bytes), 0);
    EXPECT_GT(bytes, 0u);
    EXPECT_TRUE(readOnly.refused.empty()) << readOnly.refused.front();
}
