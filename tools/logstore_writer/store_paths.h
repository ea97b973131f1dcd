/*
 * Declares the path builders for each level of the log store tree, from the account directory down
 * to a single numbered data file.
 */
#pragma once
// Names of the log store tree: base/log_data/<account>/devid_<id>/<yyyymmdd>/<type>/<n/100>/<n>.dat
#include <cstdint>
#include <string>

namespace lsw {

std::string accountDirectory(const std::string& base, const std::string& account);
std::string deviceDirectory(const std::string& base, const std::string& account, const std::string& deviceId);
std::string dayDirectory(const std::string& base, const std::string& account, const std::string& deviceId, int day);
std::string typeDirectory(const std::string& dayDirectory, char type);
std::string dataFilePath(const std::string& dayDirectory, char type, uint32_t fileNumber);

}  // namespace lsw
