/*
 * Checks that formatPath fills a fixed path buffer printf-style, turning every backslash into a
 * slash, and fails with an empty buffer instead of truncating.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/platform/path.h"

TEST(FormatPath, TurnsBackslashesIntoSlashes)
{
    char buf[platform::kPathBufferSize];
    ASSERT_TRUE(platform::formatPath(buf, "%s\\%s\\%d/%c", "base\\log_data", "acct", 20101015, 'A'));
    EXPECT_STREQ(buf, "base/log_data/acct/20101015/A");
}

TEST(FormatPath, FailsInsteadOfCutting)
{
    char buf[platform::kPathBufferSize];
    // 255 characters are accepted and one more is rejected.
    std::string fits(255, 'x'), tooLong(256, 'x');
    ASSERT_TRUE(platform::formatPath(buf, "%s", fits.c_str()));
    EXPECT_EQ(std::string(buf), fits);
    EXPECT_FALSE(platform::formatPath(buf, "%s", tooLong.c_str()));
    EXPECT_STREQ(buf, "");
}
