/*
 * Builds every path of the log store tree in two forms. The format* functions write into a fixed
 * path buffer through platform::formatPath and report whether the path fit. The std::string
 * functions join whole names with no length limit. Both forms group data files into numbered
 * subdirectories by fileNumber / kFilesPerDir.
 */
#include "common/logstore/store_paths.h"

#include "common/logstore/log_store_format.h"
#include "common/platform/path.h"

namespace logstore {

namespace {
// Type letter, subdirectory number, file number: with 100 files per directory, type 'a' and file
// 1234 give <day>/a/12/1234.dat.
const char* const kDataFileFormat = "%s/%c/%u/%u.dat";
// The same layout without the type letter, for callers that already hold the type directory.
const char* const kTypeDataFileFormat = "%s/%u/%u.dat";
// Status directory, reader name and type letter: reader "x" of type 'a' gives
// <day>/read_status/x_a.
const char* const kStatusFileFormat = "%s/%s/%s_%c";
}  // namespace

bool formatAccountDirectory(char* buf, const char* base, const char* account)
{
    return platform::formatPath(buf, "%s/%s/%s", base, kLogDataDirectory, account);
}

bool formatDeviceDirectory(char* buf, const char* accountDirectory, const char* deviceName)
{
    return platform::formatPath(buf, "%s/%s", accountDirectory, deviceName);
}

bool formatDayDirectory(char* buf, const char* devicePath, int day)
{
    return platform::formatPath(buf, "%s/%d", devicePath, day);
}

bool formatTypeDirectory(char* buf, const char* dayDirectory, char type)
{
    return platform::formatPath(buf, "%s/%c", dayDirectory, type);
}

bool formatDataFilePath(char* buf, const char* dayDirectory, char type, uint32_t fileNumber)
{
    // The subdirectory comes from integer division, so files 0 to 99 share directory 0 and file
    // 100 starts directory 1.
    return platform::formatPath(buf, kDataFileFormat, dayDirectory, type, fileNumber / kFilesPerDir, fileNumber);
}

bool formatTypeDataFilePath(char* buf, const char* typeDirectory, uint32_t fileNumber)
{
    return platform::formatPath(buf, kTypeDataFileFormat, typeDirectory, fileNumber / kFilesPerDir, fileNumber);
}

bool formatFileDirectory(char* buf, const char* typeDirectory, uint32_t directoryNumber)
{
    return platform::formatPath(buf, "%s/%u", typeDirectory, directoryNumber);
}

bool formatStatusDirectory(char* buf, const char* dayDirectory)
{
    // The result keeps a trailing slash, unlike the other directory builders.
    return platform::formatPath(buf, "%s/%s/", dayDirectory, kStatusDirectory);
}

bool formatStatusFilePath(char* buf, const char* dayDirectory, const char* readerName, char type)
{
    return platform::formatPath(buf, kStatusFileFormat, dayDirectory, kStatusDirectory, readerName, type);
}

std::string accountDirectory(const std::string& base, const std::string& account)
{
    // Unlike the format* functions, the text builders have no length limit and cannot fail.
    return base + "/" + kLogDataDirectory + "/" + account;
}

std::string deviceDirectory(const std::string& base, const std::string& account, const std::string& deviceId)
{
    // This adds kDevicePrefix before the raw id, whereas formatDeviceDirectory takes the listed
    // name that already carries it.
    return accountDirectory(base, account) + "/" + kDevicePrefix + deviceId;
}

std::string dayDirectory(const std::string& base, const std::string& account, const std::string& deviceId, int day)
{
    return deviceDirectory(base, account, deviceId) + "/" + std::to_string(day);
}

std::string dataFilePath(const std::string& dayDirectory, char type, uint32_t fileNumber)
{
    // type is a char, so it is appended as one character; the subdirectory rule matches
    // kDataFileFormat, so both forms name the same file.
    return dayDirectory + "/" + type + "/" + std::to_string(fileNumber / kFilesPerDir) + "/" +
           std::to_string(fileNumber) + ".dat";
}

std::string statusFilePath(const std::string& dayDirectory, const char* readerName, char type)
{
    return dayDirectory + "/" + kStatusDirectory + "/" + readerName + "_" + type;
}

}  // namespace logstore
