#pragma once
// The account file read for a walk over every account (full pass, table check, completeness
// check): each walk logs the same two outcomes that end it before it starts.
#include "bulkfeed/accounts/hx_account_file.h"

enum class AccountListLoad {
    Loaded,  // accounts' records hold at least one account
    Empty,   // logged "account empty!" (level info): the walk has nothing to do
    Failed,  // logged "loadAllRecords failed" (level error)
};

// Loads every record of accounts; the lines go out under source.
AccountListLoad loadAccountList(CHxAccountFile& accounts, const char* source);
