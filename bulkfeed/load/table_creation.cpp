// Making sure a load's table exists and has the columns its rows fill.
#include <mysql.h>

#include "bulkfeed/load/load_table_name.h"
#include "bulkfeed/load/table_definitions.h"
#include "bulkfeed/load/table_loader.h"
#include "common/platform/path.h"
#include "common/platform/process.h"
#include "common/runtime/run_log.h"
#include "common/runtime/running_flag.h"

namespace {

const char kSource[] = "loadaction";
constexpr int kTableExists = 1050;
constexpr int kDuplicateColumn = 1060;
constexpr size_t kDayTableNameLength = 9;
constexpr size_t kMaxColumnStatement = 511;

}  // namespace

// Reads no rows: the statement succeeds whenever the server can open the table, and any error, a
// lost connection included, gives false.
bool CTableLoader::ServerKnowsTable(const std::string& table)
{
    return RunStatement(m_ctx, "select 1 from " + QuoteIdentifier(table) + " limit 0") == 0;
}

int CTableLoader::GetCreateDbSql(const char* table, std::string& sql)
{
    // A null table ends the process with code 1.
    if (!table) {
        RUN_LOG(LOG_ERROR, kSource, "assert(%s) failed.", "pTable");
        platform::endProcess(1);
        return -1;
    }
    char definitionFile[platform::kPathBufferSize];
    // rootDirectory already ends with its separator, so none is added before hx.
    if (!platform::formatPath(definitionFile, "%shx\\xml\\gwlog.xml", m_ctx.paths.rootDirectory.c_str())) {
        RUN_LOG(LOG_ERROR, kSource, "Call snprintf failed");
        return -1;
    }
    return ReadTableDefinition(definitionFile, table, sql);
}

// Derives the table from the load file's name, stores it in m_ctx.tableName as the table to
// recover, and makes sure the table can be loaded. Returns 0 when the table exists, was restored,
// was created, or is still open on the server. Returns 3 for a missing or unusable name and -554
// without a connection. Returns -553 when data files remain but neither a restore nor the server
// can reach them. Returns kFrmRestored when CREATE met 1050 and the restore worked; otherwise it
// returns the CREATE's error number.
int CTableLoader::FindOrCreateTable(const char* loadFile)
{
    if (!m_ctx.mysql.connection)
        return -554;
    m_ctx.tableName = LoadTableName(loadFile ? loadFile : "");
    if (m_ctx.tableName.empty()) {
        RUN_LOG(LOG_ERROR, kSource, "m_tablename.empty fail");
        return 3;
    }
    // The name comes from a file name: it reaches statements and paths only when it is plain.
    if (!IsLoaderTableName(m_ctx.tableName)) {
        RUN_LOG(LOG_ERROR, kSource, "load file %s names no table", loadFile);
        // Cleared so that no later recovery works on a name that failed the check.
        m_ctx.tableName.clear();
        return 3;
    }
    const std::string table = m_ctx.tableName;
    const char* database = m_ctx.databaseName.c_str();
    bool exists = false;
    // Only a true answer ends the work here; otherwise exists stays false, and the file check and
    // CREATE follow.
    m_ctx.mysql.connection->TableExists(table.c_str(), exists);
    if (exists)
        return 0;

    // Without its .frm the server no longer sees a MyISAM table, and a CREATE would empty the
    // data files still there: bring the definition back instead.
    if (m_repair.HasTableFiles(database, table.c_str())) {
        RUN_LOG(LOG_INFO, kSource, "table %s has lost its .frm file, restore it", table.c_str());
        if (m_repair.SolveFrmPo(database, table.c_str(), CTableRepair::kFrmRestore) == 0) {
            RUN_LOG(LOG_DETAIL, kSource, "SolveFrmPo  %s ok.", table.c_str());
            return 0;
        }
        if (ServerKnowsTable(table)) {
            RUN_LOG(LOG_INFO, kSource, "table %s is still open on the server, load into it", table.c_str());
            return 0;
        }
        RUN_LOG(LOG_INFO, kSource, "table %s cannot be read without its .frm file, need recover", table.c_str());
        return -553;
    }

    RUN_LOG(LOG_INFO, kSource, "table %s not exist, ready to create table", table.c_str());
    std::string sql;
    if (GetCreateDbSql(table.c_str(), sql) != 0) {
        RUN_LOG(LOG_ERROR, kSource, "GetCreateDbSql %s fail", table.c_str());
        return 3;
    }
    int rc = RunStatement(m_ctx, sql);
    if (rc == 0) {
        RUN_LOG(LOG_DETAIL, kSource, "backup frm");
        // Backing up the new .frm gives kFrmRestore a copy to bring back if the file is lost
        // later.
        m_repair.SolveFrmPo(database, table.c_str(), CTableRepair::kFrmBackup);
        return 0;
    }
    RUN_LOG(LOG_DETAIL, kSource, "execute %s fail", sql.c_str());
    // Only 1050, the table already existing, goes on to the restore; any other error is returned
    // as it is.
    if (rc != kTableExists)
        return rc;
    if (m_repair.SolveFrmPo(database, table.c_str(), CTableRepair::kFrmRestore) == 0) {
        RUN_LOG(LOG_DETAIL, kSource, "SolveFrmPo  %s ok.", table.c_str());
        return kFrmRestored;
    }
    // The server holds the table although its .frm file is gone: it is alive, load into it.
    if (ServerKnowsTable(table)) {
        RUN_LOG(LOG_INFO, kSource, "table %s is still open on the server, load into it", table.c_str());
        return 0;
    }
    return rc;
}

// Only day tables of nine characters starting with T, such as T20101015, are checked; others give
// 1. Returns 1 when column result is there and 0 when it was added or already present (1060).
// Returns -1 when no connection opens or the error is -1 or a connection error, and -2 for any
// other error.
int CTableLoader::UpgradeResultColumn(const char* table)
{
    if (!table)
        return -1;
    const std::string name = table;
    if (name.size() != kDayTableNameLength || name[0] != 'T')
        return 1;
    int err = 0;
    // OpenMysql gives 1 on success; one more attempt follows a pause.
    if (OpenMysql(m_ctx.mysql, m_ctx.paths.programDirectory, m_ctx.databaseName.c_str(), err) != 1) {
        RUN_LOG(LOG_ERROR, kSource, "sleep 2000");
        pauseWhileRunning(kReopenPauseMs);
        if (OpenMysql(m_ctx.mysql, m_ctx.paths.programDirectory, m_ctx.databaseName.c_str(), err) != 1) {
            RUN_LOG(LOG_ERROR, kSource, "OpenMysql failed errcode %d", err);
            return -1;
        }
    }
    auto classify = [](int error) { return error == -1 || IsConnectionError(error) ? -1 : -2; };

    std::string show = "show columns from " + QuoteIdentifier(name) + " like 'result';";
    if (show.size() > kMaxColumnStatement) {
        RUN_LOG(LOG_ERROR, kSource, "can't create sql for %s", table);
        return -1;
    }
    MYSQL_RES* result = nullptr;
    int rc = m_ctx.mysql.connection->Query(show.c_str(), show.size(), &result);
    // A row means the column exists. No row, or a statement without a result set, falls through to
    // the ALTER.
    if (rc == 0 && result) {
        bool present = mysql_fetch_row(result) != nullptr;
        mysql_free_result(result);
        if (present)
            return 1;
    } else if (rc != MySqlAccess::kQueryNoResult) {
        RUN_LOG(LOG_ERROR, kSource, "%s failed, error %d", show.c_str(), rc);
        return classify(rc);
    }

    std::string alter = "alter table " + QuoteIdentifier(name) + " add column `result` blob;";
    rc = RunStatement(m_ctx, alter);
    if (rc == 0) {
        RUN_LOG(LOG_INFO, kSource, "Update Table %s Success!", table);
        // The backup must describe the table as it is now, or a restore would undo the change.
        m_repair.SolveFrmPo(m_ctx.databaseName.c_str(), table, CTableRepair::kFrmBackup);
        return 0;
    }
    if (rc == kDuplicateColumn)
        return 0;
    RUN_LOG(LOG_ERROR, kSource, "%s failed, error %d", alter.c_str(), rc);
    return classify(rc);
}
