// The bulk loader's account file (config/syncaccount.dat), in every version it reads: loading,
// the account names, and the rewrite in the current version, which must read back as the same
// records. Input: an account file.
#include <cstdint>
#include <string>

#include "bulkfeed/accounts/account_record.h"
#include "bulkfeed/accounts/hx_account_file.h"
#include "fuzz/support/fuzz_runtime.h"
#include "fuzz/support/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = fuzz::prepare();
    (void)ready;
    std::string path = fuzz::writeScratchFile("config/syncaccount.dat", data, size);
    const std::string rewritten = fuzz::scratchDirectory() + "/config/rewritten.dat";

    CHxAccountFile file(path);
    int rc = file.loadAllRecords();
    FUZZ_CHECK(rc == 0 || rc == CHxAccountFile::kOpenFailed || rc == CHxAccountFile::kCutShort ||
               rc == CHxAccountFile::kUnknownMagic);
    if (rc != 0) {
        FUZZ_CHECK(file.recordCount() == 0);
        return 0;
    }
    FUZZ_CHECK(file.recordCount() <= size);
    for (const AccountRecord& record : file.records()) {
        std::string name;
        if (accountNameOf(record, name) == AccountNameStatus::Usable)
            FUZZ_CHECK(isUsableAccountName(name));
    }
    FUZZ_CHECK(file.writeCurrent(rewritten) == 0);
    CHxAccountFile again(rewritten);
    FUZZ_CHECK(again.loadAllRecords() == 0);
    FUZZ_CHECK(again.records() == file.records());
    return 0;
}
