/*
 * Checks the stored form of the SQLPWD password and its two converters. encipherSqlPassword turns
 * text into 16 upper-case hex digits per 8-byte block, adding a count digit after a partial last
 * block. decipherSqlPassword reverses this, cutting the last block to that count and stopping at
 * the first zero byte. The tests cover round trips across block shapes, fixed known outputs,
 * count-digit edge cases and rejection of non-hex input. They also run the dbpasswd tool, whose
 * printed output must decipher back to its argument.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/platform/process.h"
#include "bulkfeed/mysql/sql_password.h"

namespace {

// The lengths 0, 1, 7, 8, 9, 15, 16 and 17 sit on and around the 8-byte block edges, and the last
// entry spans several blocks.
const std::vector<std::string> kPasswords = {
    "x", "seven77", "eight888", "nine99999", "sixteen-chars-16", "", "fifteen-chars15", "seventeen-chars17",
    "a password of forty-nine characters, the maximum",
};

std::string dbpasswd() { return std::string(TEST_BINARY_DIR) + "/tools/dbpasswd/dbpasswd"; }

}  // namespace

TEST(SqlPassword, RoundTripsPasswordsOfEveryBlockShape)
{
    for (const std::string& password : kPasswords) {
        SCOPED_TRACE(password);
        std::string stored = encipherSqlPassword(password);
        // Example: "nine99999" has 9 bytes, giving (9+7)/8 = 2 blocks and partial 1, so 33
        // characters ending in '1'. "eight888" gives 16 characters and no count digit.
        size_t blocks = (password.size() + 7) / 8;
        size_t partial = password.size() % 8;
        // 16 hex digits per block, and the count digit only after a partial block.
        ASSERT_EQ(stored.size(), blocks * 16 + (partial ? 1 : 0));
        if (partial) {
            EXPECT_EQ(stored.back(), char('0' + partial));
        }
        EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        std::string plain;
        ASSERT_TRUE(decipherSqlPassword(stored, plain));
        EXPECT_EQ(plain, password);
    }
}

TEST(SqlPassword, IsSingleDesUnderTheFixedKey)
{
    // Single-block DES-ECB under key "hlv" + five zero bytes, as computed by OpenSSL
    // (openssl enc -des-ecb -K 686c760000000000 -nopad).
    EXPECT_EQ(encipherSqlPassword("12345678"), "A5DE0AFADF66C44B");
    EXPECT_EQ(encipherSqlPassword("abc"), "02DAAD71750C4E945");
    std::string plain;
    ASSERT_TRUE(decipherSqlPassword("a5e7cd93eac52d6a", plain));  // lower-case digits are read too
    EXPECT_EQ(plain, "12345678");
}

TEST(SqlPassword, CountDigitCutsTheLastBlock)
{
    std::string stored = encipherSqlPassword("abcdefgh");
    std::string plain;
    // The count keeps only the first 3 bytes of the deciphered last block.
    ASSERT_TRUE(decipherSqlPassword(stored + "3", plain));
    EXPECT_EQ(plain, "abc");
    ASSERT_TRUE(decipherSqlPassword(stored + "0", plain));
    EXPECT_EQ(plain, "");
    ASSERT_TRUE(decipherSqlPassword(stored + "9", plain));  // more than a block keeps the block
    EXPECT_EQ(plain, "abcdefgh");
    // Only the last character counts when more than one follows the last group.
    ASSERT_TRUE(decipherSqlPassword(stored + "x5", plain));
    EXPECT_EQ(plain, "abcde");
    // A count without any group leaves nothing.
    ASSERT_TRUE(decipherSqlPassword("4", plain));
    EXPECT_EQ(plain, "");
}

TEST(SqlPassword, TextEndsAtTheFirstZeroByte)
{
    // The zero byte is the third of the 8 bytes, so deciphering stops after "ab".
    std::string withZero("ab\0cdefg", 8);
    std::string plain;
    ASSERT_TRUE(decipherSqlPassword(encipherSqlPassword(withZero), plain));
    EXPECT_EQ(plain, "ab");
}

TEST(SqlPassword, RejectsTextThatIsNotAStoredPassword)
{
    std::string stored = encipherSqlPassword("secret");
    std::string bad = stored;
    // 'G' is not a hex digit. The call fails and also clears plain.
    bad[3] = 'G';
    std::string plain = "left over";
    EXPECT_FALSE(decipherSqlPassword(bad, plain));
    EXPECT_EQ(plain, "");
    // A single character after the last group must be a digit to count, so "z" is refused.
    EXPECT_FALSE(decipherSqlPassword(stored.substr(0, 16) + "z", plain));
    EXPECT_FALSE(decipherSqlPassword("plain text pass!", plain));
}

TEST(DbpasswdTool, PrintsTheStoredFormThatDeciphersBack)
{
    // Each password reaches the tool single-quoted through the shell. The tool ends its output
    // with a newline, which is removed before deciphering.
    for (const std::string password : {"x", "seven77", "eight888", "nine99999", "sixteen-chars-16"}) {
        SCOPED_TRACE(password);
        std::string output;
        int status = -1;
        ASSERT_TRUE(platform::runCommandCapture(dbpasswd() + " '" + password + "'", output, status));
        EXPECT_EQ(status, 0);
        ASSERT_FALSE(output.empty());
        EXPECT_EQ(output.back(), '\n');
        output.pop_back();
        std::string plain;
        ASSERT_TRUE(decipherSqlPassword(output, plain));
        EXPECT_EQ(plain, password);
    }
}

TEST(DbpasswdTool, RefusesWrongUse)
{
    std::string output;
    int status = -1;
    // With no argument the tool exits with 2 and prints nothing on stdout; stderr is thrown away.
    ASSERT_TRUE(platform::runCommandCapture(dbpasswd() + " 2>/dev/null", output, status));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(output, "");
    // A 50-character password is refused with exit status 1 and no output.
    ASSERT_TRUE(platform::runCommandCapture(dbpasswd() + " " + std::string(50, 'p') + " 2>/dev/null", output, status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(output, "");
}
