#pragma once
// CTableLoader: moves one load file into its table of the current account's database. It makes
// sure the table exists (created from its definition in hx/xml/gwlog.xml, its .frm file backed
// up right after), brings old T tables up to date, and runs one LOAD DATA INFILE with the
// table's insert way. LoadWithRepair is the load loop around it that sorts failures into
// reconnect, repair (CTableRepair) and recover.
//
// Results: 0 done, 3 failed (logged), -11 table definition restored (create again), -552 stop,
// -553 need recover (ctx.tableName names the table), -554 database trouble (load again), -555 the
// load statement failed (its error number is handed out).
#include <string>

#include "bulkfeed/load/load_context.h"
#include "bulkfeed/repair/table_repair.h"

class CTableLoader {
public:
    static constexpr int kFrmRestored = -11;
    // More -11 answers FindOrCreateTable may give one load, each after kRecreatePauseMs.
    static constexpr int kRecreateRetries = 3;
    static constexpr unsigned kRecreatePauseMs = 10000;
    static constexpr unsigned kReopenPauseMs = 2000;
    // Repairs one load file may cost before its load counts as failed: an error that a repair
    // does not cure (a load file the server cannot read) must not loop for ever.
    static constexpr int kMaxRepairRounds = 3;
    // Rounds of database trouble (Load2Db -554, connection errors) one load file may cost before
    // its load counts as failed; every round after the first waits kReopenPauseMs.
    static constexpr int kMaxTroubleRounds = 5;
    static constexpr size_t kMaxLoadStatement = 4095;

    explicit CTableLoader(LoadContext& ctx) : m_ctx(ctx), m_repair(ctx) {}

    // Loads loadFile into its table of database (given as "database" or "database.table").
    // 0, 3, -553, -554, or -555 with the server's error number in err.
    int Load2Db(const char* loadFile, const char* database, int& err);

    // The load loop of one load file: Load2Db until it is loaded, reconnecting after connection
    // errors and repairing the table after other errors (at most kMaxRepairRounds times; at
    // most kMaxTroubleRounds rounds of database trouble, paused).
    // 0, 3, -552 (stop requested), -553. The file itself is left where it is.
    int LoadWithRepair(const char* loadFile);

    // Sets ctx.tableName from the load file and creates the table when it is missing. A table
    // whose .frm file is gone while its data files are still there is never created again over
    // them: its .frm comes back from the backup (-11), the server is asked whether it still
    // knows the table (0), or it is need recover (-553). 0, 3, -11, -553, -554, or the server's
    // error number.
    int FindOrCreateTable(const char* loadFile);

    // The CREATE statement of table from the definition file. 0 or -1 (logged).
    int GetCreateDbSql(const char* table, std::string& sql);
    // "replace" or "ignore" for ctx.tableName. Always 0.
    int GetInsertWay(std::string& way);

    // Gives a per-day T table that lacks it the column `result` (binary text, last). 1 nothing to
    // do, 0 column added (and the .frm backup refreshed), -1 connection trouble, -2 refused.
    int UpgradeResultColumn(const char* table);

    CTableRepair& Repair() { return m_repair; }

private:
    // True when the open connection can use table (the server may know a table whose .frm file
    // is gone).
    bool ServerKnowsTable(const std::string& table);
    int OpenConnection(int& err);

    LoadContext& m_ctx;
    CTableRepair m_repair;
};
