#pragma once
// The one place that builds the names of the log store tree:
//   <base>/log_data/<account>/devid_<id>/<yyyymmdd>/<type>/<n/100>/<n>.dat
//   <yyyymmdd>/read_status/<reader>_<type>
// The format* functions write into a path buffer (platform::kPathBufferSize bytes) in
// "/"-separated form and answer false, with the buffer empty, when the path does not fit; the
// text functions build whole names for tools and tests.
#include <cstdint>
#include <string>

namespace logstore {

// "<base>/log_data/<account>"
bool formatAccountDirectory(char* buf, const char* base, const char* account);
// "<accountDirectory>/<deviceName>", the name as listed (it begins with "devid_")
bool formatDeviceDirectory(char* buf, const char* accountDirectory, const char* deviceName);
// "<devicePath>/<day>"
bool formatDayDirectory(char* buf, const char* devicePath, int day);
// "<dayDirectory>/<type>"
bool formatTypeDirectory(char* buf, const char* dayDirectory, char type);
// "<dayDirectory>/<type>/<n / 100>/<n>.dat"
bool formatDataFilePath(char* buf, const char* dayDirectory, char type, uint32_t fileNumber);
// "<typeDirectory>/<n / 100>/<n>.dat"
bool formatTypeDataFilePath(char* buf, const char* typeDirectory, uint32_t fileNumber);
// "<typeDirectory>/<n>": the directory of files n * 100 to n * 100 + 99
bool formatFileDirectory(char* buf, const char* typeDirectory, uint32_t directoryNumber);
// "<dayDirectory>/read_status/"
bool formatStatusDirectory(char* buf, const char* dayDirectory);
// "<dayDirectory>/read_status/<reader>_<type>"
bool formatStatusFilePath(char* buf, const char* dayDirectory, const char* readerName, char type);

std::string accountDirectory(const std::string& base, const std::string& account);
std::string deviceDirectory(const std::string& base, const std::string& account, const std::string& deviceId);
std::string dayDirectory(const std::string& base, const std::string& account, const std::string& deviceId, int day);
std::string dataFilePath(const std::string& dayDirectory, char type, uint32_t fileNumber);
std::string statusFilePath(const std::string& dayDirectory, const char* readerName, char type);

}  // namespace logstore
