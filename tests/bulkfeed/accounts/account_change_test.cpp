// The periodic check whether accounts or devices changed since the last full pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulkfeed/accounts/account_change.h"
#include "common/platform/directory.h"
#include "support/bulkfeed/source_log.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"
#include "tools/account_writer/account_file_writer.h"

namespace {

// Source name the account check logs under; hasSourceLine matches a line by this name together
// with its level and text.
const char* const kSource = "loadaction";

// An installation: the account file and the device directories under <sql>/log_data.
struct Installation {
    ScratchDir dir;
    std::string list() const { return dir / "hx/config/syncaccount.dat"; }
    std::string sql() const { return dir / "base"; }
    // A failed ASSERT here ends only this helper, and the calling test goes on with whatever the
    // account file holds.
    void accounts(const std::vector<std::string>& names) const
    {
        std::string error;
        ASSERT_TRUE(acw::writeAccountFile(list(), 13056, names, error)) << error;
    }
    void device(const std::string& account, const std::string& device) const
    {
        ASSERT_TRUE(platform::makeDirectories(sql() + "/log_data/" + account + "/" + device));
    }
};

}  // namespace

TEST(AccountChange, SameAccountsAndDevicesInAnyOrderAreNoChange)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    Installation inst;
    inst.accounts({"a1", "a2"});
    inst.device("a1", "devid_1");
    inst.device("a1", "devid_2");
    inst.device("a2", "devid_9");
    // Both the accounts and a1's devices are listed in the reverse of the installation's order,
    // yet the result is 0, so neither order matters.
    std::vector<AccountDevices> recorded = {{"a2", {"devid_9"}}, {"a1", {"devid_2", "devid_1"}}};
    EXPECT_EQ(IsAccountOrDevChange(inst.list().c_str(), inst.sql().c_str(), recorded), 0);
    // Each account compared is logged at detail level, so both lines show the check reached a2 as
    // well as a1.
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_DETAIL, kSource, "acount = a1"));
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_DETAIL, kSource, "acount = a2"));
}

TEST(AccountChange, EveryKindOfChangeIsFound)
{
    struct Case {
        const char* name;
        std::vector<AccountDevices> recorded;
    };
    // Each case differs from the installation (a1 with devid_1 and devid_2, a2 with devid_9) in
    // one way only: an account missing, an account swapped, a device missing, devid_3 in place of
    // devid_2, or a name differing only in case.
    const std::vector<Case> cases = {
        {"an account more in the file", {{"a1", {"devid_1", "devid_2"}}}},
        {"an account not recorded", {{"a1", {"devid_1", "devid_2"}}, {"a3", {"devid_9"}}}},
        {"a device more", {{"a1", {"devid_1"}}, {"a2", {"devid_9"}}}},
        {"a device renamed", {{"a1", {"devid_1", "devid_3"}}, {"a2", {"devid_9"}}}},
        {"account names differ in case", {{"A1", {"devid_1", "devid_2"}}, {"a2", {"devid_9"}}}},
    };
    Installation inst;
    inst.accounts({"a1", "a2"});
    inst.device("a1", "devid_1");
    inst.device("a1", "devid_2");
    inst.device("a2", "devid_9");
    for (const Case& c : cases) {
        RunLogCapture log;
        EXPECT_EQ(IsAccountOrDevChange(inst.list().c_str(), inst.sql().c_str(), c.recorded), 1) << c.name;
    }
}

// An empty name (and a refused one) counts as a record, but the full pass never records it: the
// record counts differ and the check reports a change every time.
TEST(AccountChange, RecordsWithoutAUsableNameCountButAreNotCompared)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    Installation inst;
    inst.device("a1", "devid_1");
    std::vector<AccountDevices> recorded = {{"a1", {"devid_1"}}};
    // The file now holds two records, a1 and an empty name, against one recorded entry, and 2
    // against 1 counts as a change.
    inst.accounts({"a1", ""});
    EXPECT_EQ(IsAccountOrDevChange(inst.list().c_str(), inst.sql().c_str(), recorded), 1);
    // With a second recorded entry both counts are 2, and the empty record is skipped rather than
    // compared, so the placeholder's name never matters and the result is 0.
    recorded.push_back({"placeholder", {}});
    EXPECT_EQ(IsAccountOrDevChange(inst.list().c_str(), inst.sql().c_str(), recorded), 0);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource, "account is empty!!!"));
    // A refused name behaves the same way: still two records and still no change, with the refusal
    // logged under the account file's own source.
    inst.accounts({"a1", "../../etc"});
    EXPECT_EQ(IsAccountOrDevChange(inst.list().c_str(), inst.sql().c_str(), recorded), 0);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, "hxaccountfile", "account name refused: ../../etc"));
}

TEST(AccountChange, UnreadableAccountFileIsAFailure)
{
    RunLogCapture log;
    ScopedSourcePrefix prefix;
    Installation inst;
    // No account file was written yet, so loading its records fails and the whole check returns -1
    // rather than reporting a change.
    EXPECT_EQ(IsAccountOrDevChange(inst.list().c_str(), inst.sql().c_str(), {}), -1);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource, "loadAllRecords failed ,ret:10"));

    inst.accounts({"a1"});
    // 240 extra characters push the device directory path past its buffer, and the failed snprintf
    // in the per-account step makes the check return -1 too.
    const std::string longSql = inst.sql() + "/" + std::string(240, 'x');
    EXPECT_EQ(IsAccountOrDevChange(inst.list().c_str(), longSql.c_str(), {{"a1", {"devid_1"}}}), -1);
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource, "snprintf failed"));
    EXPECT_TRUE(hasSourceLine(log.text(), LOG_ERROR, kSource, "ForechAcount a1 fail"));
}

TEST(AccountChange, MissingAccountDirectoryHasNoDevices)
{
    RunLogCapture log;
    Installation inst;
    // There is no log_data at all: an account recorded with no devices matches (0), one recorded
    // with a device does not (1), and an account absent from the recorded list is a change (1).
    EXPECT_EQ(ForechAcount("a1", inst.sql().c_str(), {{"a1", {}}}), 0);
    EXPECT_EQ(ForechAcount("a1", inst.sql().c_str(), {{"a1", {"devid_1"}}}), 1);
    EXPECT_EQ(ForechAcount("a9", inst.sql().c_str(), {{"a1", {}}}), 1);
}
