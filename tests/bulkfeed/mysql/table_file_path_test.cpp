#include <gtest/gtest.h>

#include <string>

#include "bulkfeed/mysql/table_file_path.h"
#include "common/platform/path.h"

TEST(TableFilePath, UsesSlashes)
{
    char buf[platform::kPathBufferSize];
    ASSERT_TRUE(formatTableFilePath(buf, "/srv/R", "gwlog", "A20101015", ".MYD"));
    EXPECT_STREQ(buf, "/srv/R/MYSQL/MySQL Server 5.0/data/gwlog/A20101015.MYD");
    std::string longBase(240, 'b');
    EXPECT_FALSE(formatTableFilePath(buf, longBase.c_str(), "gwlog", "A20101015", ".MYI"));
}
