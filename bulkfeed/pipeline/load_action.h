#pragma once
// CLoadAction: the bulk loader's central object. It walks accounts, devices, days and log types,
// drains each type's reader into the formatter it derives from, loads the load files into the
// account's database and only then saves the type's read position: a position on disk never
// covers a record whose rows are not in their table.
//
// Past days are read to their end by the full pass (CheckAllAndLoad); each device's newest day is
// kept as a left path and polled by DealLefPathLogs. A damaged day table (-553, named by
// m_tablename) is dropped after the read positions of its type and day were reset for every
// device of the account, so the day is read again from its first record (Recover). Each
// account's queued operation-log files go into its table `oprlog` (DealOprLog).
//
// Results: 0 done, 2 no more data now, 3 failed (logged), -552 stop, -553 need recover. A lasting
// failure of one account (its database missing, a directory that cannot be written) is logged
// and that account passed over until the next pass; the other accounts go on.
//
// The sources are split by topic: load_action.cpp (start-up, saves, flush test), full_pass.cpp,
// readers.cpp, force_load.cpp, left_paths.cpp, recovery.cpp, connection.cpp,
// bulkfeed/oprlog/oprlog_loading.cpp and bulkfeed/tablecheck/table_check.cpp. Messages carry the
// source name "loadaction".
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bulkfeed/accounts/account_devices.h"
#include "bulkfeed/config/loader_settings.h"
#include "bulkfeed/load/load_context.h"
#include "bulkfeed/load/table_loader.h"
#include "bulkfeed/reader/loader_reader.h"
#include "bulkfeed/rows/anaylz_to_file.h"
#include "bulkfeed/rows/load_flush_rule.h"
#include "common/mysql/mysql_disk_guard.h"

// A device's newest day, polled between full passes.
struct LeftPath {
    std::string path;     // the day directory
    time_t time = 0;      // when it was last read (or found by the full pass)
    std::string account;
    std::string devid;
};

// One reader slot per log type, in the reader order "AFITWSQ".
struct ReaderSlot {
    int32_t opened = 0;  // 1 while the reader is open
    LoaderReader reader;
};

class CLoadAction : public AnaylzToFile {
public:
    // The read buffer and the two work buffers every reader shares.
    static constexpr uint32_t kBufferSize = 2u << 20;
    // Pause between connection attempts.
    static constexpr unsigned kConnectPauseMs = 2000;
    // Recoveries one left path may make in one poll, and one queued operation-log file in one
    // sweep: a table that is damaged again at once is left to the next poll or sweep.
    static constexpr int kLeftPathRecoveries = 1;
    static constexpr int kOprlogRecoveries = 2;

    CLoadAction();
    ~CLoadAction() override;

    // Start-up: the settings (from config/loadvars.inf beside the running program, or as given)
    // and the three buffers; clears the formatter. 0, or -1 (logged) when the settings cannot be
    // loaded or a buffer cannot be had.
    int AnaylzInit();
    int AnaylzInit(const LoaderSettings& settings);
    // The paths: the program directory (it holds config/), the data root that mysql_path.ini in
    // its parent names (the SQL path, holding log_data), and the temporary directory of the load
    // files, created when missing. 0 or -1 (logged).
    int InitLoaderPaths(const std::string& programDirectory);

    // The full pass over the accounts of the account file at listPath. 0, 3 or -552.
    int CheckAllAndLoad(const char* listPath);
    // All devices of an account. 0, 3, -552, or -553 when a table was recovered.
    int DealOneAccount(const std::string& account);
    // The past days of a device read to their end; its newest day kept as a left path.
    // 0, 3, -552 or -553.
    int DealOneDev(const std::string& account, const char* accountDirectory, const std::string& devid);

    // The readers of the day directory: clears the formatter, opens all seven, sets m_curDate.
    // 0 or 3.
    int OpenReaders(const char* dayDirectory);
    // 0 opened (or already open), 2 nothing to read for the type, 3.
    int OpenReader(int type, const char* dayDirectory);
    int CloseReader(int type);
    int CloseReaders();
    // Drains the open reader of type: parse, load at its end, then save its position.
    // 2, 3, -552, -553.
    int ReadTypeToEnd(int type);
    // Every type of the day m_curDate of the device, in reader order. 2, 3, -552, -553.
    // The directory of the day in hand of account's device devid (a path buffer); false when too long.
    bool FormatDayDirectory(char* dayDirectory, const std::string& account, const std::string& devid);
    // ReadAndParseHistory closes the type on -553; ReadDatas leaves it to Recover.
    int ReadAndParseHistory(const std::string& account, const std::string& devid);
    int ReadDatas(const std::string& devid, const std::string& account);

    // The formatter's operations.
    int ForceSaveStatus(int type) override;
    int StrategicSaveStatus() override;
    int ForceLoadFiles() override;
    bool NeedForceLoad() override;

    // Polls every left path. 0, 3 or -552.
    int DealLefPathLogs();
    // Drops the damaged table after resetting the read positions it came from, then closes
    // the readers and clears the formatter. 0 or 3.
    int Recover(const std::string& table, const std::vector<std::string>& devids, const std::string& account);
    // The positions of the table's type and day deleted for every device (or, for `oprlog`, every
    // loaded operation-log file queued again); with drop, then the table dropped. 0 or 3.
    int RepairTable(const std::string& table, const std::string& account, const std::vector<std::string>& devids,
                    int drop);

    // The operation logs of every account of m_accountDevices, or of one account. 0, 3, -552.
    int DealOprLog();
    int DealOprLog(const std::string& account);
    int DealOprlogOnePath(const char* doneDirectory, const std::string& account, const char* sqlPath,
                          const char* queuePattern);

    // The daily table check over the accounts of the account file at listPath (table_check.cpp):
    // the check script's verdict and the table files of every recent day and type, a failing
    // table dropped with its read positions. 0; 3 when the account file cannot be read or some
    // account's check failed (logged; the others were checked); -552.
    int CheckAllTables(const char* listPath);
    // The days of one account, its connection open. 0, 3, -552, or -553 when a table was dropped.
    int CheckOneDateAllTables(const std::string& account, const std::vector<std::string>& devices,
                              const std::vector<int>& dates);
    // The files of the day's table of letter (for A also its subtables M, P, O, U and C); a
    // damaged one is dropped. 0, 3 or -553.
    int CheckFileCompletion(const std::string& account, const std::vector<std::string>& devices, int date,
                            char letter);
    // -553 when one or two of the table's .MYD, .MYI and .frm files are missing; 0 when none or
    // all are (no table); 3.
    int CheckTableFileByType(const std::string& account, int date, char letter);
    // The day's table of letter dropped after the read positions of its type were reset on every
    // device (Recover); for A or one of its subtables the six tables A, M, P, O, C and U. 0 or 3.
    int DeleteTableAndStatus(const std::string& account, const std::vector<std::string>& devices, int date,
                             char letter);

    // Opens the connection to database, waiting while the server cannot be reached. 0; 3 when
    // the database does not exist or the server refuses the account its database; -552 when
    // stopped before a connection was made.
    int ConnectMySqlUntilSuccess(const std::string& database);
    // Closes the connection when one is open (" close mysql now").
    void CloseMysqlIfOpen();

    const LoaderSettings& settings() const { return m_loaderSettings; }
    const std::vector<LeftPath>& leftPaths() const { return m_leftpaths; }
    const std::vector<AccountDevices>& accountDevices() const { return m_accountDevices; }
    const std::string& sqlPath() const { return m_paths.dataRoot; }
    const std::string& processPath() const { return m_paths.programDirectory; }
    const std::string& tmpDirectory() const { return m_tmpDirectory; }
    const ReaderSlot& readerSlot(int type) const { return m_readers[type]; }
    bool mysqlOpen() const { return m_mysql.connection != nullptr; }

    std::string m_tablename;  // the table the last load or check found damaged

private:
    // The reader of type, or null for a type outside 0..6.
    ReaderSlot* slot(int type);
    // Parses one output block of the reader of type. 0, 3, -552, -553 (logged as the drain does).
    int ParseBlock(int type, uint32_t length);
    // The load of one load file that was moved aside (disk wait, load loop, removal).
    int LoadOneFile(const char* loadName);
    // One account of the full pass: connect, devices, operation log. 0, 3, -552.
    int CheckOneAccount(const std::string& account);
    // One left path of the poll. 0, 3, -552.
    int DealOneLeftPath(LeftPath& entry);
    // The account's operation-log files queued again (RepairTable on `oprlog`). 0 or 3.
    int RequeueOprlogFiles(const std::string& account);
    // The read-status files of the table's type and day deleted for every device. 0 or 3.
    int ResetTablePositions(const std::string& table, const std::string& account,
                            const std::vector<std::string>& devids);
    // The load loop of one queued operation-log file, with its bounded recoveries. 0, 3, -552.
    int LoadOprlogFile(const char* fullName, const std::string& account, const std::vector<std::string>& devids);

    LoaderSettings m_loaderSettings;
    CLoadFlushRule m_flushRule;
    std::unique_ptr<unsigned char[]> m_readBuffer;
    std::unique_ptr<unsigned char[]> m_workBuffers[2];
    ReaderSlot m_readers[kReaderTypeCount];

    std::vector<LeftPath> m_leftpaths;
    std::vector<AccountDevices> m_accountDevices;

    LoadPaths m_paths;  // dataRoot is the SQL path
    std::string m_tmpDirectory;
    std::string m_dbName;  // the database of the account being processed
    LoaderMysql m_mysql;
    LoadContext m_ctx{m_mysql, m_paths, m_dbName, m_tablename};
    CTableLoader m_loader{m_ctx};
    std::unique_ptr<MysqlDiskGuard> m_diskGuard;
};
