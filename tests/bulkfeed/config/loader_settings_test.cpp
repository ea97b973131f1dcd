// The loader's settings file: defaults written when it is missing, values read and adjusted into
// their ranges, the log lines before and after, and a file that is never rewritten.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "bulkfeed/config/loader_settings.h"
#include "common/platform/clock.h"
#include "common/platform/directory.h"
#include "support/bulkfeed/source_log.h"
#include "support/fake_env.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"

namespace {

// Every loader log line carries this source name, and hasSourceLine matches it together with the
// level and the text.
const char* const kSource = "loadaction";
// Sizes are kept in bytes, while the file stores whole MiB. For example, MaxLoadFileSize = 20 in
// the file reads back as 20 * kMiB.
const int32_t kMiB = LoaderSettings::kMiB;

// A program directory with a config folder; the program is "<dir>/hx/bulkfeed".
struct Program {
    ScratchDir dir;
    // With withConfig false only hx is created, so the loader has no config folder to write its
    // default file into.
    Program(bool withConfig = true)
    {
        EXPECT_TRUE(platform::makeDirectories(withConfig ? dir / "hx/config" : dir / "hx"));
    }
    // The settings file is looked for in config beside the program's directory. A module path with
    // no directory part, such as "bulkfeed", is refused.
    std::string module() const { return dir / "hx/bulkfeed"; }
    std::string settingsFile() const { return dir / "hx/config/loadvars.inf"; }
};

// These are the detail lines logged for each value, in bytes or seconds. The labels memdiskPath
// and memdiskSize carry PathApply and MemDiskSize.
std::vector<std::string> valueLines(int sleep, int size, int age, int left, int readAge, int recheck, int pathApply,
                                    int memDisk, int days)
{
    return {"SleepTime " + std::to_string(sleep),          "MaxLoadFileSize " + std::to_string(size),
            "MaxLoadFileInterTime " + std::to_string(age),  "MinLeftSize " + std::to_string(left),
            "MaxReadFileInterTime " + std::to_string(readAge), "RecheckInterTime " + std::to_string(recheck),
            "memdiskPath " + std::to_string(pathApply),     "memdiskSize " + std::to_string(memDisk),
            "CheckInDates " + std::to_string(days)};
}

}  // namespace

// With no settings file, the error names the missing path, the defaults are logged and written to
// a new file, and no line mentions AdjusConfiguration. Reading that new file back yields the same
// values.
TEST(LoaderSettingsFile, MissingFileGivesTheDefaultsAndAFileWithThem)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    FakeEnv env;
    env.setNow(1287144000);  // 2010-10-15 12:00 UTC
    Program program;
    LoaderSettings settings;
    // The value set before loading shows that the defaults replace whatever the caller held.
    settings.sleepTime = 1;
    ASSERT_EQ(LoadLoaderSettings(program.module().c_str(), settings), 0);

    LoaderSettings defaults;
    EXPECT_EQ(settings.sleepTime, 60);
    EXPECT_EQ(settings.maxLoadFileSize, 20 * kMiB);
    EXPECT_EQ(settings.minLeftSize, 10 * kMiB);
    EXPECT_EQ(settings.memDiskSize, 20 * kMiB);
    EXPECT_EQ(settings.checkInDates, 3);
    EXPECT_STREQ(settings.memDiskPath, "");

    // The expected date is built from the platform clock in local time, the same way the loader's
    // line is, so it matches in any zone.
    struct tm t = platform::localTime(platform::now());
    char date[128];
    ASSERT_GT(strftime(date, sizeof date, "%A, %B %d, %Y", &t), 0u);
    EXPECT_EQ(readFile(program.settingsFile()),
              std::string("// write by ") + date +
                  "\r\n[varias]\r\nSleepTime = 60\r\nMaxLoadFileSize = 20\r\nMaxLoadFileInterTime = 60\r\n"
                  "MinLeftSize = 10\r\nMaxReadFileInterTime = 300\r\nRecheckInterTime = 600\r\nPathApply = 0\r\n"
                  "MemDiskSize = 20\r\nCheckInDates = 3\r\n\r\n");

    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource, "path " + program.settingsFile() + " not exist"));
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_INFO, kSource, "default"));
    for (const auto& line : valueLines(60, 20 * kMiB, 60, 10 * kMiB, 300, 600, 0, 20 * kMiB, 3))
        EXPECT_TRUE(hasSourceLine(log.text(), LOG_DETAIL, kSource, line)) << line;
    EXPECT_FALSE(log.contains("AdjusConfiguration"));

    // Read back, the written file gives the same values.
    LoaderSettings again;
    ASSERT_EQ(LoadLoaderSettings(program.module().c_str(), again), 0);
    EXPECT_EQ(again.maxLoadFileSize, 20 * kMiB);
    EXPECT_EQ(again.recheckInterTime, 600);
}

// When the config folder is missing, the default file cannot be written. The call returns -1, logs
// "write file failed", and does not create the folder.
TEST(LoaderSettingsFile, WithoutAConfigDirectoryTheLoaderDoesNotStart)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    Program program(false);
    LoaderSettings settings;
    EXPECT_EQ(LoadLoaderSettings(program.module().c_str(), settings), -1);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource, "write file failed"));
    EXPECT_FALSE(platform::isDirectory(program.dir / "hx/config"));
}

// Both calls return -1: one for an empty program path, one for a path with no directory part. The
// second error reports that no backslash was found.
TEST(LoaderSettingsFile, ProgramDirectoryMustBeKnown)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    LoaderSettings settings;
    EXPECT_EQ(LoadLoaderSettings("", settings), -1);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource, "GetModuleFileName fail,errcode ", false));
    EXPECT_EQ(LoadLoaderSettings("bulkfeed", settings), -1);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource, "ReverseFind do not find \\"));
}

namespace {

// One row of the adjustment table: the varias key lines to write, and the settings expected after
// loading.
struct AdjustCase {
    const char* name;
    std::string lines;  // the varias section's key lines
    LoaderSettings expected;
};

// Starts from the LoaderSettings defaults and applies one change, so each case states only what
// differs.
LoaderSettings with(void (*change)(LoaderSettings&))
{
    LoaderSettings s;
    change(s);
    return s;
}

// The text of every default value, in the order the loader writes them; each case edits one line
// of it.
const std::string kAllDefaults =
    "SleepTime = 60\r\nMaxLoadFileSize = 20\r\nMaxLoadFileInterTime = 60\r\nMinLeftSize = 10\r\n"
    "MaxReadFileInterTime = 300\r\nRecheckInterTime = 600\r\nPathApply = 0\r\nMemDiskSize = 20\r\n"
    "CheckInDates = 3\r\n";

// Rewrites one key's line, or drops the line when value is empty. For example,
// replaced("SleepTime", "5") turns "SleepTime = 60" into "SleepTime = 5" and keeps the rest. The
// text parameter lets calls nest, so two keys can be changed at once.
std::string replaced(const std::string& key, const std::string& value, std::string text = kAllDefaults)
{
    size_t at = text.find(key + " = ");
    size_t end = text.find("\r\n", at);
    return text.substr(0, at) + (value.empty() ? "" : key + " = " + value + "\r\n") + text.substr(end + 2);
}

class LoaderSettingsAdjust : public ::testing::TestWithParam<AdjustCase> {};

}  // namespace

// Every field is compared. Reading the file afterwards shows that the loader leaves a file it
// found untouched, even when it adjusted values.
TEST_P(LoaderSettingsAdjust, ValuesOutsideTheirRangeAreReplaced)
{
    const AdjustCase& c = GetParam();
    RunLogCapture log;
    Program program;
    // Only the varias section is written, with no date line, so the file should keep exactly these
    // bytes.
    const std::string text = "[varias]\r\n" + c.lines;
    writeFile(program.settingsFile(), text);
    LoaderSettings settings;
    ASSERT_EQ(LoadLoaderSettings(program.module().c_str(), settings), 0);
    const LoaderSettings& e = c.expected;
    EXPECT_EQ(settings.sleepTime, e.sleepTime);
    EXPECT_EQ(settings.maxLoadFileSize, e.maxLoadFileSize);
    EXPECT_EQ(settings.maxLoadFileInterTime, e.maxLoadFileInterTime);
    EXPECT_EQ(settings.minLeftSize, e.minLeftSize);
    EXPECT_EQ(settings.maxReadFileInterTime, e.maxReadFileInterTime);
    EXPECT_EQ(settings.recheckInterTime, e.recheckInterTime);
    EXPECT_EQ(settings.pathApply, e.pathApply);
    EXPECT_EQ(settings.memDiskSize, e.memDiskSize);
    EXPECT_EQ(settings.checkInDates, e.checkInDates);
    EXPECT_STREQ(settings.memDiskPath, e.memDiskPath);
    // Adjusted values are not written back.
    EXPECT_EQ(readFile(program.settingsFile()), text);
}

// A value out of its range goes back to its default. MaxLoadFileSize of 4, -1, or 4096 (beyond 32
// bits once in bytes) gives 20 MiB. MinLeftSize 201 gives 10 MiB, and MaxReadFileInterTime 59
// gives 300. CheckInDates 30, MinLeftSize 200 and RecheckInterTime 1800 are kept. A missing
// SleepTime reads as 0 and is also set back to the default.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderSettingsAdjust,
    ::testing::Values(
        AdjustCase{"SleepTimeMissingReadsZero", replaced("SleepTime", ""), LoaderSettings{}},
        AdjustCase{"CheckInDatesZero", replaced("CheckInDates", "0"), LoaderSettings{}},
        AdjustCase{"CheckInDatesThirtyKept", replaced("CheckInDates", "30"),
                   with([](LoaderSettings& s) { s.checkInDates = 30; })},
        AdjustCase{"MaxLoadFileSizeFourMiB", replaced("MaxLoadFileSize", "4"), LoaderSettings{}},
        AdjustCase{"MaxLoadFileSizeFiftyKept", replaced("MaxLoadFileSize", "50"),
                   with([](LoaderSettings& s) { s.maxLoadFileSize = 50 * kMiB; })},
        AdjustCase{"MaxLoadFileSizeBeyondThirtyTwoBits", replaced("MaxLoadFileSize", "4096"), LoaderSettings{}},
        AdjustCase{"MaxLoadFileSizeNegative", replaced("MaxLoadFileSize", "-1"), LoaderSettings{}},
        AdjustCase{"MinLeftSizeTwoHundredKept", replaced("MinLeftSize", "200"),
                   with([](LoaderSettings& s) { s.minLeftSize = 200 * kMiB; })},
        AdjustCase{"MinLeftSizeAboveRangeBecomesTen", replaced("MinLeftSize", "201"), LoaderSettings{}},
        AdjustCase{"RecheckBounds", replaced("RecheckInterTime", "1800"),
                   with([](LoaderSettings& s) { s.recheckInterTime = 1800; })},
        AdjustCase{"ReadIntervalBelowRange", replaced("MaxReadFileInterTime", "59"), LoaderSettings{}},
        AdjustCase{"PathApplyWithoutPath", replaced("PathApply", "1"),
                   with([](LoaderSettings& s) { s.pathApply = 1; })},
        AdjustCase{"PathApplyWithPathAndSize",
                   replaced("MemDiskSize", "50", replaced("PathApply", "1")) + "Path = /mnt/ram\r\n",
                   with([](LoaderSettings& s) {
                       // With PathApply 1, both the Path line and MemDiskSize are taken, so 50
                       // becomes 50 * kMiB.
                       s.pathApply = 1;
                       s.memDiskSize = 50 * kMiB;
                       strcpy(s.memDiskPath, "/mnt/ram");
                   })},
        AdjustCase{"PathApplyTwoBecomesZeroAfterPathWasRead",
                   replaced("MemDiskSize", "40", replaced("PathApply", "2")) + "Path = /mnt/ram\r\n",
                   with([](LoaderSettings& s) {
                       // PathApply 2 still lets Path and MemDiskSize be read, and only PathApply
                       // itself ends up 0. With PathApply 0 from the start, both are ignored, as
                       // the next case shows. A path of 256 characters is not taken at all, rather
                       // than being cut.
                       s.memDiskSize = 40 * kMiB;
                       strcpy(s.memDiskPath, "/mnt/ram");
                   })},
        AdjustCase{"PathIgnoredWithoutPathApply", replaced("MemDiskSize", "40") + "Path = /mnt/ram\r\n",
                   LoaderSettings{}},
        AdjustCase{"PathTooLongIsNotCut", replaced("PathApply", "1") + "Path = /" + std::string(255, 'p') + "\r\n",
                   with([](LoaderSettings& s) { s.pathApply = 1; })}),
    [](const ::testing::TestParamInfo<AdjustCase>& info) { return std::string(info.param.name); });

// The read values are logged between the before and after AdjusConfiguration markers. SleepTime 5
// appears before the adjustment and 60 after it. The defaults line is absent because a file was
// found.
TEST(LoaderSettingsFile, BothReadAndAdjustedValuesAreLogged)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    Program program;
    writeFile(program.settingsFile(), "[varias]\r\n" + replaced("SleepTime", "5"));
    LoaderSettings settings;
    ASSERT_EQ(LoadLoaderSettings(program.module().c_str(), settings), 0);
    const std::string text = log.text();
    size_t before = text.find("before AdjusConfiguration");
    // The leading space and the line end keep this search from matching inside the before or after
    // markers.
    size_t adjusting = text.find(" AdjusConfiguration\n");
    size_t after = text.find("after AdjusConfiguration");
    ASSERT_NE(before, std::string::npos);
    ASSERT_NE(adjusting, std::string::npos);
    ASSERT_NE(after, std::string::npos);
    EXPECT_LT(before, adjusting);
    EXPECT_LT(adjusting, after);
    // Searching from the before marker, then checking the hit lies ahead of the after marker, ties
    // the read value to the before block.
    EXPECT_NE(text.find("SleepTime 5\n", before), std::string::npos);
    EXPECT_LT(text.find("SleepTime 5\n", before), after);
    EXPECT_NE(text.find("SleepTime 60\n", after), std::string::npos);
    EXPECT_FALSE(hasSourceLine(text, LOG_INFO, kSource, "default"));
}
