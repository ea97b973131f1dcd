#pragma once
// The periodic check whether the accounts or their devices changed since the last full pass.
// Messages carry the source name "loadaction".
#include <string>
#include <vector>

#include "bulkfeed/accounts/account_devices.h"

// Compares the account file at listPath and the device directories under
// "<sqlPath>/log_data/<account>" with what the last full pass recorded. A change is a different
// number of account records, an account that was not recorded, a different number of devices of
// an account or a recorded device that has gone. 0 unchanged, 1 changed, -1 failure. Records
// with an empty or refused name are passed over (they still count in the number of records).
int IsAccountOrDevChange(const char* listPath, const char* sqlPath, const std::vector<AccountDevices>& recorded);

// The devices of one account against the recorded ones. 0 unchanged, 1 changed (also when the
// account was not recorded), -1 failure.
int ForechAcount(const std::string& account, const char* sqlPath, const std::vector<AccountDevices>& recorded);
