// The end of a data file for the summary builder's reader: a last block that ends in fewer bytes
// than a record header (or holds nothing else) is used up like any other block, so the file ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/logstore/result_codes.h"
#include "condenser/mid_table_reader.h"
#include "support/condenser/mid_table_store.h"
#include "support/run_log_capture.h"

namespace {

constexpr int kDay = 20120330;

// Fault caught: the 1 to 11 bytes after the last record of the last block were never used up, so
// every further call read that tail again and answered "more may follow" with nothing in hand;
// the summary builder, which reads until the end of the file, spun on that file for good.
TEST(MidtableReaderLastBlock, ShortTailOfTheLastBlockEndsTheFile)
{
    struct Case {
        const char* what;
        size_t blocks;
        size_t records;
        std::string tail;
    };
    const Case cases[] = {
        {"one byte after the last record", 2, 3, std::string(1, '\x01')},
        {"eleven bytes after the last record", 1, 4, std::string(11, '\x7f')},
        {"a last block of eight bytes and no record", 2, 0, std::string(8, '\0')},
    };
    for (const Case& c : cases) {
        RunLogCapture log;
        MidtableStore store;
        auto blocks = MidtableStore::makeBlocks('A', c.blocks, 3, 5);
        blocks.back().records.resize(c.records);
        blocks.back().trailing = c.tail;
        store.writeData(kDay, 'A', 0, blocks);

        CMidtableReader reader(store.device(), 'A', nullptr, nullptr);
        ASSERT_EQ(reader.Init(), 0);
        reader.SwitchDay(kDay);
        ASSERT_EQ(reader.OpenFile(0), 0) << c.what;
        std::vector<unsigned char> buffer(CMidtableReader::kRecordBufferSize);
        std::string stream;
        int rc = 0;
        int calls = 0;
        // Each call goes on only after it used up a block, and the file has at most two.
        while (rc == 0 && calls < 5) {
            uint32_t bytes = 0;
            rc = reader.ReadRecords(buffer.data(), bytes);
            stream.append(reinterpret_cast<const char*>(buffer.data()), bytes);
            ++calls;
        }
        EXPECT_EQ(rc, logstore::kEndOfData) << c.what << ": still no end after " << calls << " calls";
        std::vector<lsw::Record> all;
        for (const lsw::BlockSpec& b : blocks)
            all.insert(all.end(), b.records.begin(), b.records.end());
        EXPECT_EQ(stream, lengthPrefixed(all)) << c.what;
        EXPECT_FALSE(log.contains(" e ")) << c.what << ": " << log.text();
    }
}

}  // namespace
