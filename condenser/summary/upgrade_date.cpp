/*
 * Reads the upgrade date from update.ini through IniStore. Every load failure, empty value or
 * rejected value returns kNoUpgradeDate, so callers get no separate error.
 */
#include "condenser/summary/upgrade_date.h"

#include <cstdlib>

#include "common/config/ini_store.h"
#include "common/runtime/run_log.h"
#include "condenser/summary/date_keys.h"

int ReadUpgradeDate(const std::string& updateIniPath)
{
    IniStore store;
    if (store.load(updateIniPath) != 0)
        return kNoUpgradeDate;
    char value[64];
    store.get("9.4R7", "update", value, sizeof value, "");
    if (value[0] == '\0')
        return kNoUpgradeDate;
    // atoi stops at the first non-digit, so "20120330x" gives 20120330 and text without leading
    // digits gives 0. The check below decides whether that value is kept.
    int date = atoi(value);
    if (!IsCalendarDate(date)) {
        runLog().log(LOG_ERROR, "update date %s in %s is not a calendar date, ignored", value, updateIniPath.c_str());
        return kNoUpgradeDate;
    }
    return date;
}
