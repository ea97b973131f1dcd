// CLoadAction::ConnectMySqlUntilSuccess: the connection to an account's database.
#include "bulkfeed/mysql/mysql_open.h"
#include "bulkfeed/pipeline/load_action.h"
#include "common/runtime/run_log.h"
#include "common/runtime/running_flag.h"

namespace {
const char kSource[] = "loadaction";
constexpr int kNoSuchDatabase = 1049;
constexpr int kDatabaseAccessDenied = 1044;
}  // namespace

int CLoadAction::ConnectMySqlUntilSuccess(const std::string& database)
{
    if (m_mysql.connection) {
        if (database == m_mysql.params.database)
            return 0;
        // Rows of one account must never go into another account's database.
        CloseMysqlIfOpen();
    }
    while (isRunning()) {
        int err = 0;
        if (OpenMysql(m_mysql, m_paths.programDirectory, database.c_str(), err) == 1) {
            RUN_LOG(LOG_DETAIL, kSource, "connect to %s success", database.c_str());
            return 0;
        }
        // Waiting would not help these: the account is passed over until the next pass.
        if (err == kNoSuchDatabase) {
            RUN_LOG(LOG_ERROR, kSource, "db %s not exist, error", database.c_str());
            return 3;
        }
        if (err == kDatabaseAccessDenied) {
            RUN_LOG(LOG_ERROR, kSource, "db %s refused, error %d", database.c_str(), err);
            return 3;
        }
        RUN_LOG(LOG_ERROR, kSource, "OpenMysql faield, sleep and retry errcode %d", err);
        pauseWhileRunning(kConnectPauseMs);
        if (m_mysql.connection)
            return 0;
    }
    return -552;
}
