// The load of one load file and the load loop around it.
#include "bulkfeed/load/table_loader.h"

#include "bulkfeed/load/load_table_name.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"
#include "common/runtime/running_flag.h"

namespace {
const char kSource[] = "loadaction";
// This is the server's error number for an unknown database. A failed open with it ends the load
// with 3, while a table lookup returning it counts as trouble (-554).
constexpr int kNoSuchDatabase = 1049;
}  // namespace

// A failed open is followed by a pause of kReopenPauseMs and one more attempt, whose result is
// returned. OpenMysql answers 1 at once while m_ctx.mysql holds a connection, so a real reconnect
// happens only after CloseMysql.
int CTableLoader::OpenConnection(int& err)
{
    const char* database = m_ctx.databaseName.c_str();
    if (OpenMysql(m_ctx.mysql, m_ctx.paths.programDirectory, database, err) == 1)
        return 1;
    pauseWhileRunning(kReopenPauseMs);
    return OpenMysql(m_ctx.mysql, m_ctx.paths.programDirectory, database, err);
}

int CTableLoader::GetInsertWay(std::string& way)
{
    way = InsertWayFor(m_ctx.tableName);
    return 0;
}

int CTableLoader::Load2Db(const char* loadFile, const char* database, int& err)
{
    std::string name = database ? database : "";
    // The name is split at its first dot: "db1.Tx" gives database "db1" and table "Tx". "db1"
    // alone leaves tableName for FindOrCreateTable to set.
    if (size_t dot = name.find('.'); dot != std::string::npos) {
        m_ctx.databaseName = name.substr(0, dot);
        m_ctx.tableName = name.substr(dot + 1);
    } else {
        m_ctx.databaseName = name;
    }
    if (m_ctx.databaseName.empty()) {
        RUN_LOG(LOG_ERROR, kSource, "Load2Db:dbname empty!");
        return 3;
    }

    int openError = 0;
    if (OpenConnection(openError) != 1) {
        if (openError == kNoSuchDatabase) {
            RUN_LOG(LOG_ERROR, kSource, "db %s not exist, error", m_ctx.databaseName.c_str());
            return 3;
        }
        RUN_LOG(LOG_ERROR, kSource, "OpenMySql %s fail errcode %d", m_ctx.databaseName.c_str(), openError);
        return -554;
    }

    int rc = FindOrCreateTable(loadFile);
    // A -11 answer leads to at most kRecreateRetries (3) more lookups, each after
    // kRecreatePauseMs. A -11 still left after that goes on to the sorting below.
    for (int retry = 0; rc == kFrmRestored && retry < kRecreateRetries; ++retry) {
        if (!pauseWhileRunning(kRecreatePauseMs))
            return -554;  // the load loop sees the stop
        rc = FindOrCreateTable(loadFile);
    }
    if (rc == 3) {
        RUN_LOG(LOG_ERROR, kSource, "FindOrCreateTable %s fail", loadFile ? loadFile : "");
        return 3;
    }
    if (rc != 0) {
        // The connection is closed so that the next round opens a fresh one. A missing database,
        // -554 and connection errors all mean server trouble (-554); any other answer means the
        // table needs recovering (-553).
        CloseMysql(m_ctx.mysql);
        if (rc == -554 || rc == kNoSuchDatabase || IsConnectionError(rc)) {
            RUN_LOG(LOG_DETAIL, kSource, "Mybe the database is in trouble, nret is %d.", rc);
            return -554;
        }
        RUN_LOG(LOG_ERROR, kSource, "table nRet = %d", rc);
        return -553;
    }

    char path[platform::kPathBufferSize];
    // A path that does not fit the buffer fails the load rather than loading a cut name.
    if (!platform::formatPath(path, "%s", loadFile)) {
        RUN_LOG(LOG_ERROR, kSource, "load file path too long: %.200s", loadFile);
        return 3;
    }
    const std::string escaped = EscapeString(m_ctx, path);

    std::string way;
    if (GetInsertWay(way) != 0) {
        RUN_LOG(LOG_ERROR, kSource, "GetInsertWay fail");
        return 3;
    }

    // Both 1 (nothing to do) and 0 (column added) go on to the load. -1 drops the connection, so
    // the next round reconnects.
    rc = UpgradeResultColumn(m_ctx.tableName.c_str());
    if (rc == -2) {
        // A table the server refuses to change is not damaged: repairing it would not help.
        RUN_LOG(LOG_INFO, kSource, "there is some problem with updatin");
        return 3;
    }
    if (rc == -1) {
        CloseMysql(m_ctx.mysql);
        return -554;
    }

    // With way "replace" this becomes: load data infile '<escaped path>' replace into table
    // <quoted table>;
    std::string statement =
        "load data infile '" + escaped + "' " + way + " into table  " + QuoteIdentifier(m_ctx.tableName) + ";\n";
    if (statement.size() > kMaxLoadStatement) {
        CloseMysql(m_ctx.mysql);
        RUN_LOG(LOG_ERROR, kSource, "Call snprintf failed");
        return 3;
    }
    rc = RunStatement(m_ctx, statement);
    if (rc == 0)
        return 0;
    // Only a failed LOAD hands out its error number, which LoadWithRepair passes to SolveDbErrs.
    err = rc;
    return -555;
}

int CTableLoader::LoadWithRepair(const char* loadFile)
{
    int repairs = 0;
    int troubleRounds = 0;
    // Load2Db reassigns m_ctx.databaseName from its argument, so every round passes this copy,
    // taken before the first round.
    const std::string database = m_ctx.databaseName;
    // A server that stays away, or drops every load, fails the load after a few paused rounds:
    // the caller goes on with other work and the rows are read again later.
    auto troubleAgain = [&]() {
        // Trouble rounds 1 to 5 go on: the first at once, rounds 2 to 5 after a pause. The sixth
        // gives up with 3, and a stop during the pause gives -552.
        if (++troubleRounds > kMaxTroubleRounds) {
            RUN_LOG(LOG_ERROR, kSource, "load %s: database still in trouble after %d rounds, give up", loadFile,
                    kMaxTroubleRounds);
            return 3;
        }
        if (troubleRounds > 1 && !pauseWhileRunning(kReopenPauseMs))
            return -552;
        return 0;
    };
    for (;;) {
        if (!isRunning())
            return -552;
        int err = 0;
        int rc = Load2Db(loadFile, database.c_str(), err);
        if (rc == 0)
            return 0;
        if (rc == 3) {
            RUN_LOG(LOG_ERROR, kSource, "Load2Db fail");
            return 3;
        }
        if (rc == -554) {
            if ((rc = troubleAgain()) != 0)
                return rc;
            continue;
        }
        if (rc == -553) {
            RUN_LOG(LOG_ERROR, kSource, "Load2Db fail, need recover");
            return -553;
        }
        // When SolveDbErrs reports database trouble, the round counts as trouble and not as a
        // repair.
        if (m_repair.SolveDbErrs(err) == -554) {
            if ((rc = troubleAgain()) != 0)
                return rc;
            continue;
        }
        // After three repairs, a fourth failing load closes the connection and gives up with 3.
        if (repairs == kMaxRepairRounds) {
            RUN_LOG(LOG_ERROR, kSource, "load %s into %s still fails with error %d after %d repairs, give up", loadFile,
                    m_ctx.tableName.c_str(), err, repairs);
            CloseMysql(m_ctx.mysql);
            return 3;
        }
        ++repairs;
        rc = m_repair.TbBrokenSolve(loadFile);
        if (rc == 3) {
            RUN_LOG(LOG_ERROR, kSource, "TbBrokenSolve fail");
            return 3;
        }
        // This loads again without checking the table. The repair is still counted, which bounds
        // this path too.
        if (rc == -554)
            continue;
        rc = m_repair.CheckTable(m_ctx.databaseName.c_str(), m_ctx.tableName.c_str());
        if (rc == 3) {
            RUN_LOG(LOG_ERROR, kSource, "CheckTable fail");
            return 3;
        }
        if (rc == -553) {
            RUN_LOG(LOG_ERROR, kSource, "CheckTable fail, need recover %s", m_ctx.tableName.c_str());
            return -553;
        }
    }
}
