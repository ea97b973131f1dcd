#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/logstore/log_store_settings.h"
#include "support/forked_child.h"
#include "support/scratch_dir.h"

namespace {

struct Expected {
    int32_t maxBlockLife;
    int32_t maxFileLife;
    int32_t flushTime;
};

void expectSettings(const LogStoreSettings& s, Expected e, const std::string& label)
{
    EXPECT_EQ(s.maxBlockLife, e.maxBlockLife) << label;
    EXPECT_EQ(s.maxFileLife, e.maxFileLife) << label;
    EXPECT_EQ(s.flushTime, e.flushTime) << label;
}

constexpr Expected kDefaults{60, 300, 30};

}  // namespace

TEST(LogStoreSettings, MissingFileGivesDefaults)
{
    ScratchDir dir;
    expectSettings(readLogStoreSettings(dir / "absent.ini"), kDefaults, "no file");
    expectSettings(readLogStoreSettings(dir.path()), kDefaults, "a directory");
}

TEST(LogStoreSettings, RangesAndTheirOrder)
{
    struct Case {
        const char* label;
        const char* text;
        Expected expected;
    } cases[] = {
        {"empty file", "", kDefaults},
        {"empty section", "[loger]\n", kDefaults},
        {"all in range", "[loger]\nmaxBlockLife = 30\nmaxFileLife = 200\nflushTime = 100\n", {30, 200, 100}},
        {"block life near file life", "[loger]\nmaxFileLife = 100\nmaxBlockLife = 95\n", {90, 100, 30}},
        {"block life exactly file life - 10", "[loger]\nmaxFileLife = 100\nmaxBlockLife = 90\n", {90, 100, 30}},
        {"block life below file life - 10", "[loger]\nmaxFileLife = 100\nmaxBlockLife = 89\n", {89, 100, 30}},
        {"file life 301", "[loger]\nmaxFileLife = 301\n", {60, 300, 30}},
        {"file life 300", "[loger]\nmaxFileLife = 300\n", {60, 300, 30}},
        {"file life 60, block life 55", "[loger]\nmaxFileLife = 60\nmaxBlockLife = 55\n", {50, 60, 30}},
        {"file life 60, default block life", "[loger]\nmaxFileLife = 60\n", {50, 60, 30}},
        {"file life 59", "[loger]\nmaxFileLife = 59\nmaxBlockLife = 100\n", {100, 300, 30}},
        {"block life 19", "[loger]\nmaxBlockLife = 19\n", kDefaults},
        {"block life 20", "[loger]\nmaxBlockLife = 20\n", {20, 300, 30}},
        {"block life 180", "[loger]\nmaxBlockLife = 180\n", {180, 300, 30}},
        {"block life 181", "[loger]\nmaxBlockLife = 181\n", kDefaults},
        {"block life 180 cut by file life", "[loger]\nmaxBlockLife = 180\nmaxFileLife = 120\n", {110, 120, 30}},
        {"flush 29", "[loger]\nflushTime = 29\n", kDefaults},
        {"flush 30", "[loger]\nflushTime = 30\n", kDefaults},
        {"flush 120", "[loger]\nflushTime = 120\n", {60, 300, 120}},
        {"flush 121", "[loger]\nflushTime = 121\n", kDefaults},
        {"upper-case section and key", "[LOGER]\nMAXFILELIFE = 120\n", {60, 120, 30}},
        {"value with a trailing blank", "[loger]\nflushTime = 45 \n", {60, 300, 45}},
        {"no blank after the equals sign", "[loger]\nflushTime =45\n", {60, 300, 45}},
        {"two blanks before the equals sign", "[loger]\nflushTime  = 45\n", kDefaults},
        {"key given twice", "[loger]\nflushTime = 45\nflushTime = 100\n", {60, 300, 45}},
        {"4294967295", "[loger]\nmaxBlockLife = 4294967295\nmaxFileLife = 4294967295\nflushTime = 4294967295\n",
         kDefaults},
        {"beyond 32 bits", "[loger]\nmaxFileLife = 4294967396\n", kDefaults},  // not 100
        {"negative", "[loger]\nmaxFileLife = -100\nflushTime = -45\n", kDefaults},
        {"not a number", "[loger]\nmaxFileLife = soon\nflushTime =\n", kDefaults},
        {"other section", "[logger]\nmaxFileLife = 100\n[x]\nflushTime = 45\n", kDefaults},
        {"before any section", "flushTime = 45\n[loger]\n", kDefaults},
        {"CRLF and comments",
         "# writer timing\r\n[loger]\r\n; seconds\r\nmaxFileLife = 200\r\nflushTime = 60\r\n", {60, 200, 60}},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        const std::string path = dir / "logconfig.ini";
        writeFile(path, c.text);
        expectSettings(readLogStoreSettings(path), c.expected, c.label);
    }
}

TEST(LogStoreSettings, ProcessWideSettings)
{
    expectSettings(logStoreSettings(), kDefaults, "before loading");
    ScratchDir dir;
    writeFile(dir / "logconfig.ini", "[loger]\nmaxFileLife = 100\nflushTime = 40\n");
    loadLogStoreSettings(dir / "logconfig.ini");
    expectSettings(logStoreSettings(), {60, 100, 40}, "loaded");
    loadLogStoreSettings(dir / "gone.ini");
    expectSettings(logStoreSettings(), kDefaults, "reloaded without a file");
}

TEST(LogStoreSettings, LoadThatRunsOutOfMemoryLeavesTheDefaults)
{
    if (!addressSpaceLimitsBite())
        GTEST_SKIP() << "an address space limit cannot starve a process built with AddressSanitizer";
    ScratchDir dir;
    const std::string path = dir / "logconfig.ini";
    {
        std::ofstream out(path);
        out << "[loger]\nmaxFileLife = 100\nflushTime = 40\n";
        const std::string filler(60000, 'f');
        for (int i = 0; i < 200; ++i)
            out << "filler" << i << " = " << filler << "\n";
    }
    // Both reads run in children, so neither inherits memory that the other freed.
    auto readsAs = [&](bool limited, Expected e) {
        return [=](int) {
            if (limited && !limitAddressSpace(3 * 1024 * 1024))
                return 2;
            LogStoreSettings s = readLogStoreSettings(path);
            return s.maxBlockLife == e.maxBlockLife && s.maxFileLife == e.maxFileLife &&
                           s.flushTime == e.flushTime
                       ? 0
                       : 1;
        };
    };
    ForkedChild enough(readsAs(false, {60, 100, 40}));
    EXPECT_EQ(enough.wait(), 0) << "with enough memory the file is read in full";
    ForkedChild starved(readsAs(true, kDefaults), true);
    std::string output = starved.readAll();
    EXPECT_EQ(starved.wait(), 0) << output;
}
