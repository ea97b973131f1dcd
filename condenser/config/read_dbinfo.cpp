#include "condenser/config/read_dbinfo.h"

#include <cstdio>

#include "common/runtime/run_log.h"
#include "condenser/config/dbinfo.h"
#include "common/platform/process.h"

namespace {
bool readFile(const std::string& dbinfoPath, dbinfo& info)
{
    if (dbinfoPath.empty()) {
        runLog().log(LOG_ERROR, "m_strDbinfoPath is empty.");
        return false;
    }
    if (!info.readConfig()) {
        runLog().log(LOG_ERROR, "dbinfo.readConfig() error.");
        return false;
    }
    return true;
}

std::string indexedKey(const char* name, int index)
{
    char key[64];
    snprintf(key, sizeof key, "%s%d", name, index);
    return key;
}

// One past the highest index of a "dbname<n>" key in the file: beyond it every name is missing.
int namedIndexLimit(const dbinfo& info)
{
    int limit = 0;
    for (const auto& entry : info.entries()) {
        const std::string& key = entry.first;
        int index;
        if (key.compare(0, 6, "dbname") == 0 && parseDigitRun(key.substr(6), index) && index >= limit)
            limit = index == INT32_MAX ? index : index + 1;
    }
    return limit;
}
}  // namespace

bool ReadDbinfo(const std::string& dbinfoPath, DbConnectionSettings& settings)
{
    dbinfo info(dbinfoPath);
    if (!readFile(dbinfoPath, info))
        return false;
    settings.host = info.get("host");
    settings.port = info.getPort();
    settings.user = info.get("user");
    settings.password = info.get("password");
    settings.database = info.get("dbname0");
    settings.spareText.clear();
    settings.spareInt = 0;
    return true;
}

bool ReadDbList(const std::string& dbinfoPath, std::vector<std::string>& names)
{
    dbinfo info(dbinfoPath);
    if (!readFile(dbinfoPath, info))
        return false;
    int count;
    if (!parseDigitRun(info.get("dbcount"), count) || count == 0) {
        platform::endProcess(0);
        return false;
    }
    // A huge count with few names would only add empty names; they stop at the last name given.
    int limit = namedIndexLimit(info);
    if (count > limit)
        count = limit;
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i)
        list.push_back(info.get(indexedKey("dbname", i)));  // "dbdepict<i>" describes it; unused
    names.swap(list);
    return true;
}
