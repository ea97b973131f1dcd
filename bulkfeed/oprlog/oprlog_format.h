#pragma once
// The operation-log queue of an account: the one definition that the queueing component and the
// loader share.
//
// Directories, under the data root named by mysql_path.ini:
//   <base>/log_data/<account>/oprlog/load/   the queue: complete files waiting to be loaded
//   <base>/log_data/<account>/oprlog/        done: every file already loaded, under the same name
// The loader loads each queued file into the table `oprlog` of the account's database and then
// moves it to the done directory. When the table is lost, every done file is moved back into the
// queue and loaded again; the table's unique key makes rows it already holds add nothing.
//
// A queued file's name is "<stem>.oprlog.dat.load":
//   - the stem is 1 to 64 letters, digits, '_' or '-'; a writer makes it unique within the account
//     and sortable by time: "<yyyymmddhhmmss>_<sequence>" (local time of writing, then a decimal
//     counter that the writer never repeats within that second);
//   - "oprlog.dat" in the name tells the bulk load that the file fills the table `oprlog` (day
//     load files are named by their table instead), and ".load" marks it complete: the loader
//     takes exactly the names that match "*.dat*" and contain ".load".
//
// Publishing: a writer writes the file in the queue directory as "<stem>.oprlog.part" (no ".dat",
// no ".load": the loader leaves it alone), flushes and commits it, then renames it to
// "<stem>.oprlog.dat.load" in one rename within the directory. A file under its final name is
// complete and never written again; a ".part" file left by a writer that died is the writer's to
// remove or finish.
//
// Content: rows in the load-file format of the table `oprlog`, one row per operation, each row
// ended by "\n", its fields separated by "\t":
//   \N  opr_id  opr_time  operator  client_address  operation  result  detail
//   - "\N": the table's own row number (auto-increment), loaded as NULL;
//   - opr_id: unsigned 64-bit decimal, unique per account and never reused; the same operation
//     always carries the same id, so a file loaded twice adds nothing;
//   - opr_time: unsigned 32-bit decimal, seconds since 1970 when the operation was made;
//   - operator: who made it (the front end's login name), at most 64 bytes;
//   - client_address: where from (the address text as the front end saw it), at most 64 bytes;
//   - operation: what was done (a short name such as "add device"), at most 128 bytes;
//   - result: signed 32-bit decimal, 0 for success, else the front end's error code;
//   - detail: free text (the changed values), at most 16384 bytes.
//   Texts are bytes stored unchanged (any code page); in the file a tab, a newline and a
//   backslash inside a text are written as backslash + 't', backslash + 'n' and two backslashes
//   (bulkfeed/rows/row_escape.h). A file may hold no rows.
#include <cstdint>
#include <string>
#include <string_view>

constexpr const char kOprlogTable[] = "oprlog";
constexpr const char kOprlogDirectory[] = "oprlog";    // under log_data/<account>/
constexpr const char kOprlogQueueDirectory[] = "load";  // under the done directory
constexpr const char kOprlogQueuedSuffix[] = ".oprlog.dat.load";
constexpr const char kOprlogPartSuffix[] = ".oprlog.part";
// A load file whose name holds this fills the table `oprlog`.
constexpr const char kOprlogNameMarker[] = "oprlog.dat";
constexpr size_t kOprlogStemMax = 64;

constexpr size_t kOprlogOperatorMax = 64;
constexpr size_t kOprlogClientAddressMax = 64;
constexpr size_t kOprlogOperationMax = 128;
constexpr size_t kOprlogDetailMax = 16384;

struct OprlogRecord {
    uint64_t oprId = 0;
    uint32_t oprTime = 0;
    std::string operatorName;
    std::string clientAddress;
    std::string operation;
    int32_t result = 0;
    std::string detail;
};

// "<sqlPath>/log_data/<account>/oprlog/" and ".../oprlog/load/" into buf (platform::kPathBufferSize
// bytes); false when the path does not fit.
bool formatOprlogDoneDirectory(char* buf, const char* sqlPath, const char* account);
bool formatOprlogQueueDirectory(char* buf, const char* sqlPath, const char* account);

// 1 to 64 letters, digits, '_' or '-'.
bool isOprlogStem(std::string_view stem);
// "<stem>.oprlog.dat.load" and "<stem>.oprlog.part"; empty for a stem that is not one.
std::string oprlogQueuedName(std::string_view stem);
std::string oprlogPartName(std::string_view stem);
// The loader's rule for taking a queued file: the name matches "*.dat*" and contains ".load".
bool isTakenFromQueue(std::string_view fileName);

// The record as one row, "\n" included. False (row empty) when a text is longer than its column.
bool formatOprlogRow(const OprlogRecord& record, std::string& row);
