/*
 * Loads every account record for an account walk and sorts the outcome into failed, empty or
 * loaded, logging it under the caller's source.
 */
#include "bulkfeed/accounts/account_list.h"

#include "common/runtime/run_log.h"

AccountListLoad loadAccountList(CHxAccountFile& accounts, const char* source)
{
    if (accounts.loadAllRecords() != 0) {
        RUN_LOG(LOG_ERROR, source, "loadAllRecords failed");
        return AccountListLoad::Failed;
    }
    if (accounts.recordCount() == 0) {
        RUN_LOG(LOG_INFO, source, "account empty!");
        return AccountListLoad::Empty;
    }
    return AccountListLoad::Loaded;
}
