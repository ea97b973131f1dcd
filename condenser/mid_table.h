#pragma once
// The summary builder's central object. It walks each device directory of the log store day by
// day, type by type (A, F, T) and file by file, and hands every finished data file to the
// per-file pipeline. Its operations are spread over several sources by topic; this header
// holds the state they share.
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/mysql/mysql_disk_guard.h"
#include "common/logstore/record_layout.h"
#include "condenser/mid_table_reader.h"
#include "condenser/mysql_base.h"
#include "condenser/config/read_dbinfo.h"

class CXmlDocument;

class CMidTable {
public:
    CMidTable();
    virtual ~CMidTable();
    CMidTable(const CMidTable&) = delete;
    CMidTable& operator=(const CMidTable&) = delete;

    // Log types the summary builder reads, in the order it reads them.
    static constexpr const char kMidTypes[] = "AFT";
    // Statements and table names are formatted into buffers of this size (cut at 1023).
    static constexpr size_t kStatementSize = 1024;

    // The main loop: runs until the stop signal clears the running flag (true), or until start-up
    // or the re-reading of the connection settings fails (false).
    bool Run();

    // Allocates the two block buffers that every reader borrows. False when an allocation failed
    // (nothing is kept then; readers created meanwhile allocate their own).
    bool AllocBlockBuffers();

    // The reader of (device path, type letter), created on first use and kept for the life of
    // the object; null when it could not be created (logged).
    CMidtableReader* GetReader(const std::string& devicePath, char type);

    // Day walkers for the current device path. Each is true when every file it took up went
    // through the per-file pipeline.
    bool MakeMidTableForDay(int day);
    bool CheckAllDate();
    bool CheckCurrentDay();
    // Moves the current device to the next existing day after its current one, if any.
    void ChangeDay();

protected:
    // Start-up: paths, upgrade date, connection settings, connection and buffers.
    bool Initialize();
    // One cycle over every database of the list; false when any database failed.
    bool MakeMidTableForAllDbs();
    bool MakeMidTableForDb(const std::string& dbPath);
    bool MakeMidTableForDevid(const std::string& devicePath);

    // The per-file pipeline for m_curReader and m_curFileId: disk check, memory tables,
    // conversion, position. Virtual so that the day walkers can be exercised on their own.
    virtual bool MakeMidTableForFile();
    // Waits while the log-data disk is nearly full; false when the stop signal came meanwhile.
    bool CheckDiskSpace();

    // Memory tables of the file in hand.
    bool GetMemTableNameList();
    bool CreateMemTable();
    bool MakeMemTable();
    bool MakeTypeA(const layout::PayloadView& payload);
    bool MakeTypeU(const layout::PayloadView& payload);
    bool MakeTypeF(const layout::PayloadView& payload);
    bool MakeTypeT(const layout::PayloadView& payload);

    // Conversion of the memory tables into the summary tables, with the bookkeeping.
    bool Convert();
    bool ConvertMemTable(const std::string& memTable);
    bool CreateMidTables(const std::string& memTable);
    int IsFileConverted(int day, int fileId, char kind, const char* devId);
    int CreateLogMidTable(int day, const char* devId);
    int SetFileConverted(const char* devId, int fileId, char kind);
    bool IsMidTableBad(const std::string& table);
    void AddMidTableFailure(const std::string& table);

    // Every statement of the pipeline goes through here: 0, or -1 after the connection logged
    // the failure. A seam for tests that stop the builder at a chosen statement.
    virtual int Execute(const char* statement);
    std::string m_curDevId;    // device directory name after the device prefix
    std::string m_curDevPath;  // full path of the device directory in hand
    // Device path -> time its last pass over all days finished. A device without an entry (a new
    // one, or one whose last pass did not finish) makes a full pass in its next cycle.
    std::map<std::string, int32_t> m_lastFullChecks;
    // Cleared during a full pass by what leaves it unfinished although no file failed: a file
    // that could not be opened, or a day listing cut short.
    bool m_passComplete = true;

    // Key: device path followed by the type letter.
    std::map<std::string, std::unique_ptr<CMidtableReader>> m_readers;
    // Device path -> the day (yyyymmdd) the device is working on.
    std::map<std::string, int> m_curDays;

    CMidtableReader* m_curReader = nullptr;  // the file in hand, set before MakeMidTableForFile
    int m_curFileId = -1;

    // Compressed and raw block buffers of maxBlockSize bytes, lent to every reader.
    unsigned char* m_compressBuffer = nullptr;
    unsigned char* m_rawBuffer = nullptr;

    std::string m_strDbinfoPath;
    std::string m_logDataDir;    // holds one directory per database
    std::string m_mysqlDataDir;  // for the table existence test
    std::string m_xmlPath = "xml/gwlog.xml";
    std::string m_updateIniPath = "../zoraz/src/update.ini";
    std::vector<std::string> m_dbNames;
    std::vector<std::string> m_memTableNames;  // memory tables the file in hand still needs
    std::map<char, int> m_shortRecords;        // per kind: records of the file too short for it
    std::unique_ptr<CMysqlBase> m_mysql;
    DbConnectionSettings m_settings;
    std::string m_curDatabase;
    int m_upgradeDate = 19700101;
    std::unique_ptr<unsigned char[]> m_recordBuffer;  // kRecordBufferSize bytes
    bool m_idle = true;                                // no file processed in this cycle
    std::map<std::string, int> m_badTables;            // database + summary table -> failures
    unsigned m_idleSleepMs = 60000;
    std::unique_ptr<MysqlDiskGuard> m_diskGuard;  // made by Initialize

private:
    struct SummaryTarget {
        bool chosen = false;
        std::string table;
        std::string dateKey;
    };

    std::string MemTableName(char kind) const;
    bool TableExists(const std::string& table) const;
    int ExecuteFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Runs a statement template of the definition file with its %s placeholders filled in;
    // a template with other conversions is refused rather than formatted.
    int ExecuteTemplate(const std::string& text, const char* first, const char* second = nullptr);
    bool IsMemTableNeeded(const std::string& name) const;
    // True when the payload holds the fixed fields of kind up to fieldsEnd; otherwise the record
    // is counted as skipped for the kind.
    bool HoldsFields(const layout::PayloadView& payload, uint32_t fieldsEnd, char kind);
    bool ListMemTable(char kind, int converted);
    bool ParseDefinitionFile(CXmlDocument& document, const char* failureFormat);
    bool LookupNode(CXmlDocument& document, const std::string& xpath, std::string& text);
    bool SummaryTableCount(CXmlDocument& document, char kind, const char* parseFailure, int& count);
    bool ChooseSummaryTable(CXmlDocument& document, char kind, int i, SummaryTarget& target);
    bool RollbackConversion(const std::string& memTable);

    // Takes up the finished files of one type of the day the reader is on. quiet leaves the
    // failures of the position and time queries unlogged; sawNext is set when a file after the
    // last summarised one exists.
    bool MakeMidTableForType(CMidtableReader* reader, bool quiet, bool& sawNext);
    // The same for each of the types A, F and T of day.
    bool MakeMidTableForTypes(int day, bool quiet, bool& sawNext);
};
