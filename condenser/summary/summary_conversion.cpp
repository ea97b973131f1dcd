// Summary-table conversion: each memory table is added into the day, week and month tables that
// the definition file lists for its kind, and the (kind, file) pair is recorded in the device's
// bookkeeping table, all in one transaction, so that no file is ever counted twice.
#include <cstdio>
#include <cstdlib>

#include "common/runtime/run_log.h"
#include "condenser/summary/date_keys.h"
#include "condenser/mid_table.h"
#include "common/runtime/running_flag.h"
#include "condenser/text/xml_document.h"

namespace {
// Once a summary table has failed this many times in a database, IsMidTableBad passes it over.
constexpr int kRetireAfterFailures = 100;

// Columns: type holds the kind and time holds the file id. The shown code always writes 0 to begin
// and end. Because the primary key spans all four columns, inserting the same (kind, file) twice
// fails.
const char* const kCreateLogMid =
    "create table %s(type char not null, time int unsigned default 0,begin int unsigned default 0, end int unsigned default 0,primary key(type, time, begin, end))engine=innodb";

std::string logMidTableName(const char* devId, int day)
{
    char name[CMidTable::kStatementSize];
    // There is one bookkeeping table per device and day, named like "LogMid_d1_00000123".
    snprintf(name, sizeof name, "LogMid_%s_%08d", devId, day);
    return name;
}
}  // namespace

int CMidTable::CreateLogMidTable(int day, const char* devId)
{
    return ExecuteFormatted(kCreateLogMid, logMidTableName(devId, day).c_str()) == 0 ? 0 : -1;
}

int CMidTable::IsFileConverted(int day, int fileId, char kind, const char* devId)
{
    std::string table = logMidTableName(devId, day);
    // When the table is missing, it is created and the file counts as not converted (0). A failed
    // create gives -1.
    if (!TableExists(table))
        return CreateLogMidTable(day, devId) == 0 ? 0 : -1;
    char statement[kStatementSize];
    snprintf(statement, sizeof statement, "select * from  %s where type = '%c' and time = %d and begin = %u and end = %u",
             table.c_str(), kind, fileId, 0u, 0u);
    uint64_t rows = 0;
    // Any matching row means the file is converted (1).
    if (m_mysql->query(statement, rows) != 0)
        return -1;
    return rows > 0 ? 1 : 0;
}

int CMidTable::SetFileConverted(const char* devId, int fileId, char kind)
{
    // The day comes from the current reader, not from a parameter. It must be the day that
    // IsFileConverted checked.
    std::string table = logMidTableName(devId, m_curReader->Day());
    return ExecuteFormatted("insert into %s value('%c', %d, %u, %u)", table.c_str(), kind, fileId, 0u, 0u) == 0 ? 0 : -1;
}

bool CMidTable::IsMidTableBad(const std::string& table)
{
    // The key joins the database and the table name, so tables with the same name in different
    // databases count separately.
    auto found = m_badTables.find(m_curDatabase + table);
    if (found == m_badTables.end())
        return false;
    // Below 100 failures this returns false. At exactly 100, the first check logs once, raises the
    // count to 101 and returns true. After that it returns true without logging again.
    if (found->second == kRetireAfterFailures) {
        found->second = kRetireAfterFailures + 1;
        runLog().log(LOG_ERROR, "midtable %s is bad, skipped!", found->first.c_str());
    }
    return found->second > kRetireAfterFailures;
}

void CMidTable::AddMidTableFailure(const std::string& table)
{
    ++m_badTables[m_curDatabase + table];
}

// Entry i of the kind's summary tables: its table name and date key, or chosen = false when the
// upgrade rules or the failure counter pass it over. False when an element is missing.
bool CMidTable::ChooseSummaryTable(CXmlDocument& document, char kind, int i, SummaryTarget& target)
{
    int day = m_curReader->Day();
    char path[kStatementSize];
    char key[16];
    snprintf(key, sizeof key, "%08d", day);
    // chosen starts false, so every early true return below means this entry is passed over.
    target.chosen = false;

    // A missing Always element fails the whole entry.
    snprintf(path, sizeof path, "/root/Conv/%c/MidTab%d/Always", kind, i);
    std::string text;
    if (!LookupNode(document, path, text))
        return false;

    snprintf(path, sizeof path, "/root/Conv/%c/MidTab%d/Type", kind, i);
    CXmlNode type = document.lookup(path);
    if (type.found()) {
        std::string value = type.text();
        // Week and Month entries compare their key with the upgrade date's key and are passed over
        // when they are not later. Any other type keeps the day against a reference of 0, so a
        // positive day, such as 5 giving key "00000005", goes on.
        int dateKey = day, reference = 0;
        if (value == "Week") {
            dateKey = WeekKey(day);
            reference = WeekKey(m_upgradeDate);
        } else if (value == "Month") {
            dateKey = MonthKey(day);
            reference = MonthKey(m_upgradeDate);
        }
        // Other types are day tables without an upgrade reference.
        snprintf(key, sizeof key, "%08d", dateKey);
        if (dateKey <= reference)
            return true;
    }

    snprintf(path, sizeof path, "/root/Conv/%c/MidTab%d/Name", kind, i);
    if (!LookupNode(document, path, text))
        return false;
    // An entry whose name contains "1D" is passed over on the upgrade date itself.
    if (text.find("1D") != std::string::npos && day == m_upgradeDate)
        return true;
    // The table name is the Name text with the 8-digit key appended. For example, "Sum_A_" with
    // key "00000005" gives "Sum_A_00000005".
    target.table = text + key;
    target.dateKey = key;
    if (IsMidTableBad(target.table))
        return true;
    target.chosen = true;
    return true;
}

bool CMidTable::SummaryTableCount(CXmlDocument& document, char kind, const char* parseFailure, int& count)
{
    // Each call parses the definition file into document again.
    if (!ParseDefinitionFile(document, parseFailure))
        return false;
    char path[kStatementSize];
    snprintf(path, sizeof path, "/root/Conv/%c/MidCnt", kind);
    std::string text;
    if (!LookupNode(document, path, text))
        return false;
    count = atoi(text.c_str());
    return true;
}

bool CMidTable::CreateMidTables(const std::string& memTable)
{
    // The kind is the last character of the memory table name.
    char kind = memTable.back();
    CXmlDocument document;
    int count = 0;
    if (!SummaryTableCount(document, kind, "parse xml file %s faild", count))
        return false;
    for (int i = 1; i <= count; ++i) {
        SummaryTarget target;
        if (!ChooseSummaryTable(document, kind, i, target))
            return false;
        // Entries that are passed over or whose tables already exist are not created. A failed
        // Create counts against that table before the conversion fails.
        if (!target.chosen || TableExists(target.table))
            continue;
        char path[kStatementSize];
        snprintf(path, sizeof path, "/root/Conv/%c/MidTab%d/Create", kind, i);
        std::string create;
        if (!LookupNode(document, path, create))
            return false;
        if (ExecuteTemplate(create, target.table.c_str()) != 0) {
            AddMidTableFailure(target.table);
            return false;
        }
    }
    return true;
}

bool CMidTable::RollbackConversion(const std::string& memTable)
{
    // The rollback's result is ignored. The function always returns false so that callers can
    // return its result directly.
    Execute("rollback");
    runLog().log(LOG_ERROR, "convert memtable %s failed!", memTable.c_str());
    return false;
}

bool CMidTable::ConvertMemTable(const std::string& memTable)
{
    // The summary tables are created before the transaction starts, outside it.
    if (!CreateMidTables(memTable)) {
        runLog().log(LOG_ERROR, "create table for %s faild", memTable.c_str());
        return false;
    }
    char kind = memTable.back();
    CXmlDocument document;
    int count = 0;
    if (!SummaryTableCount(document, kind, "parse xml file %s faild", count))
        return false;
    // All Convert templates and bookkeeping inserts share this transaction. Any failure rolls back
    // every summary table, so no table keeps a partial share of the file.
    if (Execute("start transaction") != 0)
        return false;
    for (int i = 1; i <= count; ++i) {
        SummaryTarget target;
        if (!ChooseSummaryTable(document, kind, i, target))
            return RollbackConversion(memTable);
        if (!target.chosen)
            continue;
        char path[kStatementSize];
        snprintf(path, sizeof path, "/root/Conv/%c/MidTab%d/Convert", kind, i);
        std::string convert;
        if (!LookupNode(document, path, convert))
            return RollbackConversion(memTable);
        // A Convert template receives the date key as its first %s and the memory table name as
        // its second.
        if (ExecuteTemplate(convert, target.dateKey.c_str(), memTable.c_str()) != 0) {
            AddMidTableFailure(target.table);
            return RollbackConversion(memTable);
        }
    }
    // Every file the memory table was made of is recorded, in the same transaction.
    for (int file : RunFiles())
        if (SetFileConverted(m_curDevId.c_str(), file, kind) != 0)
            return RollbackConversion(memTable);
    // If the commit fails, a rollback is still issued.
    if (Execute("commit") != 0)
        return RollbackConversion(memTable);
    TRACE_LOG("Midtable", "convert memtable %s ok!", memTable.c_str());
    // The drop runs after the commit. If it fails, the conversion stays recorded: the next
    // ListMemTable drops the table and leaves the kind unlisted.
    return ExecuteFormatted("drop table %s", memTable.c_str()) == 0;
}

bool CMidTable::Convert()
{
    // Each memory table is converted in its own transaction. The first failure stops the rest, and
    // a stop request is checked between tables.
    for (const auto& name : m_memTableNames) {
        if (!ConvertMemTable(name))
            return false;
        if (!isRunning())
            return false;
    }
    return true;
}
