// The fold table: records of one key add up in one row, keys keep the order they came in, and a
// full table refuses new keys (so its rows are written out) but still adds to the keys it holds.
#include <gtest/gtest.h>

#include <cstdint>

#include "condenser/summary/fold_table.h"

namespace {

using Table = FoldTable<3, uint64_t>;

// Two records of one key must make one row with their sum, not two rows.
TEST(FoldTable, RecordsOfOneKeyAddUpInOneRowInTheOrderKeysCame)
{
    Table table;
    const Table::Key a{1, 2, 3}, b{1, 2, 4}, c{0xFFFFFFFFu, 0, 0};
    for (const auto& [key, value] : {std::pair{a, 5}, {b, 7}, {a, 11}, {c, 1}, {b, 2}})
        *table.sumsOf(key) += uint64_t(value);
    ASSERT_EQ(table.rows().size(), 3u);
    EXPECT_EQ(table.rows()[0].key, a);
    EXPECT_EQ(table.rows()[0].sums, 16u);
    EXPECT_EQ(table.rows()[1].key, b);
    EXPECT_EQ(table.rows()[1].sums, 9u);
    EXPECT_EQ(table.rows()[2].key, c);
    EXPECT_EQ(table.rows()[2].sums, 1u);
}

// A full table hands no row to a new key (rather than grow past its bound or lose the record),
// still finds every key it holds, and takes keys again once cleared.
TEST(FoldTable, FullTableRefusesNewKeysAndTakesThemAgainWhenCleared)
{
    Table table;
    for (uint32_t i = 0; i < Table::kMaxRows; ++i)
        ASSERT_NE(table.sumsOf({i, i * 7, 9}), nullptr) << i;
    EXPECT_EQ(table.sumsOf({Table::kMaxRows, Table::kMaxRows * 7, 9}), nullptr);
    for (uint32_t i = 0; i < Table::kMaxRows; i += 97) {
        uint64_t* sums = table.sumsOf({i, i * 7, 9});
        ASSERT_NE(sums, nullptr) << i;
        ++*sums;
    }
    EXPECT_EQ(table.rows().size(), Table::kMaxRows);
    EXPECT_EQ(table.rows()[97].sums, 1u);

    table.clear();
    EXPECT_TRUE(table.empty());
    uint64_t* fresh = table.sumsOf({Table::kMaxRows, 0, 0});
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(*fresh, 0u);
    EXPECT_EQ(table.rows().size(), 1u);
    EXPECT_EQ(*table.sumsOf({0, 0, 9}), 0u) << "a key of before the clear starts from zero";
}

}  // namespace
