/*
 * Builds the store's directory and file paths by string concatenation, each level appending one
 * component to the path above it. None of these functions touches the filesystem.
 */
#include "tools/logstore_writer/store_paths.h"

#include "common/logstore/log_store_format.h"

namespace lsw {

std::string accountDirectory(const std::string& base, const std::string& account)
{
    return base + "/" + logstore::kLogDataDirectory + "/" + account;
}

std::string deviceDirectory(const std::string& base, const std::string& account, const std::string& deviceId)
{
    return accountDirectory(base, account) + "/" + logstore::kDevicePrefix + deviceId;
}

std::string dayDirectory(const std::string& base, const std::string& account, const std::string& deviceId, int day)
{
    return deviceDirectory(base, account, deviceId) + "/" + std::to_string(day);
}

std::string typeDirectory(const std::string& dayDirectory, char type) { return dayDirectory + "/" + type; }

std::string dataFilePath(const std::string& dayDirectory, char type, uint32_t fileNumber)
{
    // Data files are grouped kFilesPerDir to a directory. If kFilesPerDir is 100, file 250 is at
    // <type>/2/250.dat.
    return typeDirectory(dayDirectory, type) + "/" + std::to_string(fileNumber / logstore::kFilesPerDir) + "/" +
           std::to_string(fileNumber) + ".dat";
}

}  // namespace lsw
