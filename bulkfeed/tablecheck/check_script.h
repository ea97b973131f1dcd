#pragma once
// The outside check script of the daily table check, "checkalltables.cmd" in the program
// directory. It is started directly with an argument list (account, date, letter, the log store
// directory, the server directory with its trailing separator, the device list), so no shell
// ever reads the names taken from disk; its whole output is read, the first 512 bytes kept, and
// it is killed with everything it started when it runs past its time limit or a stop is
// requested. Only the first word of its answer counts (interpretCheckAnswer).
// Messages carry the source name "loadaction".
#include <string>
#include <vector>

constexpr const char* kCheckScriptName = "checkalltables.cmd";
// The bytes of the answer kept; the rest is read and dropped.
constexpr size_t kCheckAnswerSize = 512;
// Separates the device names in the device list.
constexpr char kDeviceListSeparator = ',';

enum class CheckAnswer {
    StatusFileNotExist,  // "status_file_not_exist": no read position of the type and day
    ManualDelete,        // "manual_delete": an operator took the account's day in hand
    NotMatch,            // "not_math": the table lost rows that were loaded
    Other,               // anything else, "ok ..." and errors included: only the files are checked
};

struct CheckScriptCall {
    std::string programDirectory;
    std::string account;
    int date = 0;
    char letter = 0;
    std::string logDataDirectory;  // "<data root>/log_data"
    std::string serverDirectory;   // "<data root>/MYSQL/MySQL Server 5.0/"
    std::string deviceList;        // joinDeviceList
};

// The device names joined with kDeviceListSeparator. False when a name holds the separator
// itself: the list could not be read back as it was meant.
bool joinDeviceList(const std::vector<std::string>& devices, std::string& list);

// The program and its arguments, in the order the script expects them.
std::vector<std::string> checkScriptArguments(const CheckScriptCall& call);

// Runs the script and keeps the beginning of its answer in answer (left empty when the script
// ended with a status other than 0: a failed script's words are not taken). 0; 3 when it could
// not be started or was killed at the time limit (logged); -552 when a stop was requested
// meanwhile.
int RunCheckScript(const CheckScriptCall& call, unsigned timeoutSeconds, std::string& answer);

CheckAnswer interpretCheckAnswer(const std::string& answer);
