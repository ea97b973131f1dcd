// Sorting a failed load, REPAIR TABLE and the reload after it.
#include "bulkfeed/repair/table_repair.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "common/platform/path.h"
#include "common/runtime/run_log.h"

namespace {

const char kSource[] = "loadaction";
// Longest LOAD DATA statement accepted after the repair; a longer one fails with 3.
constexpr size_t kMaxStatement = 4095;
// A message text must be strictly longer than this prefix to count as rows rebuilt.
constexpr const char kRowsRebuilt[] = "Number of rows changed from 0 to";
// The columns of a REPAIR TABLE answer: Table, Op, Msg_type, Msg_text.
constexpr unsigned kMsgTypeColumn = 2, kMsgTextColumn = 3;

}  // namespace

// Only a connection error closes the connection; any other error returns 0, leaving the caller to
// treat the table as possibly damaged.
int CTableRepair::SolveDbErrs(int error)
{
    RUN_LOG(LOG_DETAIL, kSource, "SolveDbErrs %d", error);
    if (!IsConnectionError(error))
        return 0;
    CloseMysql(m_ctx.mysql);
    return -554;
}

// Checks in order: a result, a live connection, at least four columns, then reads the rows.
int CTableRepair::CheckRepairResult(MYSQL_RES* result, bool secondPass)
{
    if (!result)
        return kRepairNoAnswer;
    if (!m_ctx.mysql.connection || !m_ctx.mysql.connection->IsConnected()) {
        RUN_LOG(LOG_ERROR, kSource, "FetchRow failed");
        return kRepairNoAnswer;
    }
    if (mysql_num_fields(result) <= kMsgTextColumn) {
        RUN_LOG(LOG_ERROR, kSource, "The 4 section is not exist.");
        return kRepairNoAnswer;
    }
    std::string text;
    bool answered = false, status = false;
    // Every row is fetched, so the result is drained even after the status row. text keeps the
    // status row's message, or else the last row's non-null message.
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        unsigned long* lengths = mysql_fetch_lengths(result);
        if (status || !row[kMsgTextColumn])
            continue;
        // The length from mysql_fetch_lengths is used when available; strlen is the fallback.
        text.assign(row[kMsgTextColumn], lengths ? lengths[kMsgTextColumn] : strlen(row[kMsgTextColumn]));
        answered = true;
        status = row[kMsgTypeColumn] && strcasecmp(row[kMsgTypeColumn], "status") == 0;
    }
    if (!answered) {
        RUN_LOG(LOG_ERROR, kSource, "The 4 section is not exist.");
        return kRepairNoAnswer;
    }
    RUN_LOG(LOG_DETAIL, kSource, "repair answer: %s", text.c_str());
    if (text.compare(0, 2, "OK") == 0)
        return kRepairOk;
    // "Number of rows changed from 0 to 120" counts as repaired; the bare prefix with nothing
    // after it does not.
    if (text.size() > strlen(kRowsRebuilt) && text.compare(0, strlen(kRowsRebuilt), kRowsRebuilt) == 0)
        return kRepairOk;
    // A failed first pass asks for the USE_FRM retry; a failed second pass gives up.
    return secondPass ? kRepairGiveUp : kRepairTryUseFrm;
}

// Checks the table name and load file, runs REPAIR TABLE and maybe REPAIR TABLE ... USE_FRM, then
// reloads the file. Only a successful reload keeps the connection open.
int CTableRepair::TbBrokenSolve(const char* loadFile)
{
    const std::string& table = m_ctx.tableName;
    RUN_LOG(LOG_INFO, kSource, "Start repair table:%s", table.c_str());
    if (!IsLoaderTableName(table) || !loadFile) {
        RUN_LOG(LOG_ERROR, kSource, "Format query sring error. query:%s", table.c_str());
        CloseMysql(m_ctx.mysql);
        return 3;
    }

    // Runs one REPAIR statement and reads its answer; a failed statement is no answer.
    auto repair = [&](const std::string& statement, bool secondPass) {
        if (!m_ctx.mysql.connection)
            return int(kRepairNoAnswer);
        MYSQL_RES* result = nullptr;
        int rc = m_ctx.mysql.connection->Query(statement.c_str(), statement.size(), &result);
        int answer = kRepairNoAnswer;
        // A query that reports no result set is not logged and counts as no answer.
        if (rc == 0 && result)
            answer = CheckRepairResult(result, secondPass);
        else if (rc != 0 && rc != MySqlAccess::kQueryNoResult)
            RUN_LOG(LOG_ERROR, kSource, "%s failed, error %d", statement.c_str(), rc);
        if (result)
            mysql_free_result(result);
        return answer;
    };

    const std::string quoted = QuoteIdentifier(table);
    int answer = repair("REPAIR TABLE " + quoted, false);
    RUN_LOG(LOG_ERROR, kSource, "m_mysql->ExcuteSQL repair1: %d", answer);
    // Only kRepairTryUseFrm leads to the second pass; no answer or give-up goes straight to the
    // failure path.
    if (answer == kRepairTryUseFrm) {
        answer = repair("REPAIR TABLE " + quoted + " USE_FRM", true);
        RUN_LOG(LOG_INFO, kSource, "m_mysql->ExcuteSQL repair2: %d", answer);
    }
    if (answer == kRepairOk) {
        RUN_LOG(LOG_INFO, kSource, "Repair the table: %s SUCCESS", table.c_str());
        char path[platform::kPathBufferSize];
        if (!platform::formatPath(path, "%s", loadFile)) {
            RUN_LOG(LOG_ERROR, kSource, "Format query sring error.");
            CloseMysql(m_ctx.mysql);
            return 3;
        }
        // IGNORE makes the server skip rows that duplicate an existing unique key instead of
        // failing the reload.
        std::string statement = "LOAD DATA INFILE '" + EscapeString(m_ctx, path) + "' IGNORE INTO TABLE  " + quoted;
        if (statement.size() > kMaxStatement) {
            RUN_LOG(LOG_ERROR, kSource, "Format query sring error.");
            CloseMysql(m_ctx.mysql);
            return 3;
        }
        RUN_LOG(LOG_DETAIL, kSource, "After repair : %s ", statement.c_str());
        int rc = RunStatement(m_ctx, statement);
        // -554 tells the caller to load again on the still-open connection.
        if (rc == 0)
            return -554;
        RUN_LOG(LOG_INFO, kSource, "Repair table success,but reload the file fail,errno is :%d", rc);
    }
    // Every unrepaired or unreloaded outcome ends here: the connection is closed and -555
    // returned.
    CloseMysql(m_ctx.mysql);
    return -555;
}
