// The account-file writer and the accountgen program: header and record sizes of every version,
// names in their field, and the program run as a real process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulkfeed/accounts/account_file_format.h"
#include "common/logstore/byte_codec.h"
#include "common/platform/process.h"
#include "support/scratch_dir.h"
#include "tools/account_writer/account_file_writer.h"

using namespace accountfile;

TEST(AccountFileWriter, EveryVersionHasItsMagicAndRecordSize)
{
    struct Case {
        uint32_t version, magic, size;
    };
    // Each case pairs a format version with its header magic and record size. The file must be the
    // header plus two records; for example, 8192 gives kHeaderSize + 2 × 984 bytes.
    const std::vector<Case> cases = {{4096, kMagic4096, 320},
                                     {8192, kMagic8192, 984},
                                     {12288, kMagic12288, 1630},
                                     {12800, kMagicCurrent, 5094},
                                     {13056, kMagicCurrent, 5222}};
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::string error;
        ASSERT_TRUE(acw::writeAccountFile(dir / "a.dat", c.version, {"first", "second"}, error)) << error;
        std::string bytes = readFile(dir / "a.dat");
        ASSERT_EQ(bytes.size(), kHeaderSize + 2 * c.size);
        // The header words are, in order: magic, record count, version, and a zero word.
        EXPECT_EQ(decodeU32(bytes.data()), c.magic);
        EXPECT_EQ(decodeU32(bytes.data() + 4), 2u);
        EXPECT_EQ(decodeU32(bytes.data() + 8), c.version);
        EXPECT_EQ(decodeU32(bytes.data() + 12), 0u);
        // The second record's name is read as a C string from its field, so this relies on a zero
        // byte after "second".
        EXPECT_EQ(std::string(bytes.data() + kHeaderSize + c.size + kNameOffset), "second");
    }
    std::string error;
    // 12345 is not a known version: the writer refuses it and names it in the error.
    EXPECT_FALSE(acw::writeAccountFile(dir / "b.dat", 12345, {"x"}, error));
    EXPECT_NE(error.find("12345"), std::string::npos);
}

TEST(AccountFileWriter, NameFillingItsFieldHasNoTerminator)
{
    std::string record = acw::encodeAccountRecord(13056, std::string(40, 'n'), 1);
    // The whole field carries name bytes with no terminating zero, so readers must bound the name
    // by kNameWidth rather than by a zero byte.
    EXPECT_EQ(record.substr(kNameOffset, kNameWidth), std::string(kNameWidth, 'n'));
}

TEST(AccountGenProgram, WritesTheFileItIsAskedFor)
{
    ScratchDir dir;
    const std::string program = std::string(TEST_BINARY_DIR) + "/tools/accountgen/accountgen";
    std::string output;
    int status = -1;
    // The program runs through the shell with quoted paths, and the nested hx/config directories
    // do not exist beforehand.
    ASSERT_TRUE(platform::runCommandCapture(
        "'" + program + "' --out '" + (dir / "hx/config/syncaccount.dat") + "' --version 8192 one two", output,
        status));
    EXPECT_EQ(status, 0) << output;
    std::string bytes = readFile(dir / "hx/config/syncaccount.dat");
    ASSERT_EQ(bytes.size(), kHeaderSize + 2 * kRecordSize8192);
    EXPECT_EQ(decodeU32(bytes.data()), kMagic8192);
    EXPECT_EQ(std::string(bytes.data() + kHeaderSize + kNameOffset), "one");

    ASSERT_TRUE(platform::runCommandCapture("'" + program + "' --version 7 x 2>/dev/null", output, status));
    // This is the raw wait status, with the exit code in the high byte: 2 << 8 is 512.
    EXPECT_EQ(status, 2 << 8);  // exit status 2, as the shell reports it
}
