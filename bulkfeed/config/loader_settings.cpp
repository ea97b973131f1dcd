/*
 * Finds config/loadvars.inf beside the running program and reads the nine tuning values from its
 * section varias through CIniFile, turning the sizes from MiB into bytes. After a successful read,
 * AdjusConfiguration replaces each value outside its range. When the file is missing or
 * unreadable, the defaults are kept and written to a new file, and no adjustment runs. Each
 * outcome is logged with the values as they stand, before and after adjusting.
 */
#include "bulkfeed/config/loader_settings.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "bulkfeed/config/ini_file.h"
#include "common/platform/file.h"
#include "common/platform/module.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

namespace {

const char* const kLogSource = "loadaction";
const char* const kSettingsFile = "loadvars.inf";

// A size given in MiB, in bytes. Values whose byte count does not fit 32 bits end at the limits,
// far outside every range, so that adjusting replaces them.
int32_t mebibytes(int value)
{
    // The product is computed in 64 bits so it cannot wrap. For example, 20 gives 20971520, while
    // 3000 gives 3145728000, which is above INT32_MAX, so INT32_MAX is kept and AdjusConfiguration
    // later swaps it for the range's default.
    int64_t bytes = int64_t(value) * LoaderSettings::kMiB;
    if (bytes > INT32_MAX)
        return INT32_MAX;
    if (bytes < INT32_MIN)
        return INT32_MIN;
    return int32_t(bytes);
}

void logValues(const LoaderSettings& s)
{
    RUN_LOG(LOG_DETAIL, kLogSource, "SleepTime %d", s.sleepTime);
    RUN_LOG(LOG_DETAIL, kLogSource, "MaxLoadFileSize %d", s.maxLoadFileSize);
    RUN_LOG(LOG_DETAIL, kLogSource, "MaxLoadFileInterTime %d", s.maxLoadFileInterTime);
    RUN_LOG(LOG_DETAIL, kLogSource, "MinLeftSize %d", s.minLeftSize);
    RUN_LOG(LOG_DETAIL, kLogSource, "MaxReadFileInterTime %d", s.maxReadFileInterTime);
    RUN_LOG(LOG_DETAIL, kLogSource, "RecheckInterTime %d", s.recheckInterTime);
    RUN_LOG(LOG_DETAIL, kLogSource, "memdiskPath %d", s.pathApply);
    RUN_LOG(LOG_DETAIL, kLogSource, "memdiskSize %d", s.memDiskSize);
    RUN_LOG(LOG_DETAIL, kLogSource, "CheckInDates %d", s.checkInDates);
}

// False when the file cannot be read; the settings keep their defaults then.
bool readSettings(const char* path, LoaderSettings& s)
{
    if (!platform::fileExists(path)) {
        RUN_LOG(LOG_ERROR, kLogSource, "path %s not exist", path);
        return false;
    }
    CIniFile ini;
    if (!ini.SetPath(path) || !ini.Read()) {
        RUN_LOG(LOG_ERROR, kLogSource, "read ini fail");
        return false;
    }
    // GetInt gives 0 for a missing key, so an absent entry reads as 0 here. AdjusConfiguration
    // later replaces it for every value but PathApply, whose range includes 0.
    s.sleepTime = ini.GetInt("SleepTime");
    s.maxLoadFileSize = mebibytes(ini.GetInt("MaxLoadFileSize"));
    s.maxLoadFileInterTime = ini.GetInt("MaxLoadFileInterTime");
    s.minLeftSize = mebibytes(ini.GetInt("MinLeftSize"));
    s.maxReadFileInterTime = ini.GetInt("MaxReadFileInterTime");
    s.recheckInterTime = ini.GetInt("RecheckInterTime");
    s.pathApply = ini.GetInt("PathApply");
    s.checkInDates = ini.GetInt("CheckInDates");
    // The memory disk entries are read only when PathApply is nonzero, and this test comes before
    // adjusting. Otherwise memDiskPath stays empty and memDiskSize keeps its default.
    if (s.pathApply != 0) {
        std::string memDisk = ini.GetValue(CIniFile::kVariasSection, "Path");
        if (memDisk.size() >= sizeof s.memDiskPath) {
            // A path is never cut: the memory disk stays unset.
            RUN_LOG(LOG_ERROR, kLogSource, "Path too long, ignored: %d characters", int(memDisk.size()));
        } else if (!memDisk.empty()) {
            // The size check above leaves room for the NUL, which is copied along with the text.
            std::memcpy(s.memDiskPath, memDisk.c_str(), memDisk.size() + 1);
        }
        s.memDiskSize = mebibytes(ini.GetInt("MemDiskSize"));
    }
    return true;
}

void adjust(int32_t& value, int32_t lower, int32_t upper, int32_t replacement)
{
    // Both bounds belong to the range: with 1..30, a CheckInDates of 30 stays and 0 becomes 3.
    if (value > upper || value < lower)
        value = replacement;
}

}  // namespace

void AdjusConfiguration(LoaderSettings& s)
{
    RUN_LOG(LOG_INFO, kLogSource, "AdjusConfiguration");
    const int32_t mib = LoaderSettings::kMiB;
    adjust(s.sleepTime, 30, 300, 60);
    adjust(s.maxLoadFileSize, 5 * mib, 50 * mib, 20 * mib);
    adjust(s.maxLoadFileInterTime, 30, 300, 60);
    adjust(s.minLeftSize, 10 * mib, 200 * mib, 10 * mib);
    adjust(s.maxReadFileInterTime, 60, 480, 300);
    adjust(s.recheckInterTime, 600, 1800, 600);
    adjust(s.pathApply, 0, 1, 0);
    adjust(s.memDiskSize, 10 * mib, 50 * mib, 20 * mib);
    adjust(s.checkInDates, 1, 30, 3);
}

int WriteLoaderSettings(const char* path, const LoaderSettings& s)
{
    CIniFile ini;
    // The first Write stores the still empty document, so a path that cannot be written ends here
    // with -1 before any value is set. SetInt then fills section varias, and the second Write
    // saves it.
    if (!ini.SetPath(path) || !ini.Write()) {
        RUN_LOG(LOG_ERROR, kLogSource, "write file failed");
        return -1;
    }
    ini.SetInt("SleepTime", s.sleepTime);
    // Sizes go back to whole MiB, rounded down: 20971520 bytes are written as 20.
    ini.SetInt("MaxLoadFileSize", s.maxLoadFileSize / LoaderSettings::kMiB);
    ini.SetInt("MaxLoadFileInterTime", s.maxLoadFileInterTime);
    ini.SetInt("MinLeftSize", s.minLeftSize / LoaderSettings::kMiB);
    ini.SetInt("MaxReadFileInterTime", s.maxReadFileInterTime);
    ini.SetInt("RecheckInterTime", s.recheckInterTime);
    ini.SetInt("PathApply", s.pathApply);
    ini.SetInt("MemDiskSize", s.memDiskSize / LoaderSettings::kMiB);
    ini.SetInt("CheckInDates", s.checkInDates);
    return ini.Write() ? 0 : -1;
}

int LoadLoaderSettings(const char* modulePath, LoaderSettings& settings)
{
    if (!modulePath || !*modulePath) {
        RUN_LOG(LOG_ERROR, kLogSource, "GetModuleFileName fail,errcode %d", errno);
        return -1;
    }
    std::string directory = modulePath;
    // Both separators are accepted. Cutting at the last one drops the program name, so
    // C:\app\loader.exe gives C:\app\config\loadvars.inf.
    size_t cut = directory.find_last_of("/\\");
    if (cut == std::string::npos) {
        RUN_LOG(LOG_ERROR, kLogSource, "ReverseFind do not find \\");
        return -1;
    }
    directory.resize(cut);
    char path[platform::kPathBufferSize];
    if (!platform::formatPath(path, "%s\\config\\%s", directory.c_str(), kSettingsFile))
        return -1;

    // Starting from the defaults makes the fields the file may leave unset, such as memDiskSize
    // and memDiskPath when PathApply is 0, independent of what the caller passed in.
    settings = LoaderSettings{};
    if (!readSettings(path, settings)) {
        settings = LoaderSettings{};
        RUN_LOG(LOG_INFO, kLogSource, "default");
        logValues(settings);
        return WriteLoaderSettings(path, settings);
    }
    RUN_LOG(LOG_INFO, kLogSource, "before AdjusConfiguration");
    logValues(settings);
    AdjusConfiguration(settings);
    RUN_LOG(LOG_INFO, kLogSource, "after AdjusConfiguration");
    logValues(settings);
    return 0;
}

int LoadLoaderSettings(LoaderSettings& settings)
{
    return LoadLoaderSettings(platform::modulePath().c_str(), settings);
}
