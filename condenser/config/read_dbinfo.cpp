/*
 * Builds on dbinfo for the two questions the builder asks of the file, reading it afresh at each
 * call. ReadDbinfo copies fixed keys into the connection settings. ReadDbList checks dbcount and
 * then collects the dbname entries whose index lies below it, ordering them by number rather than
 * by the map's text order.
 */
#include "condenser/config/read_dbinfo.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/runtime/run_log.h"
#include "condenser/config/dbinfo.h"
#include "common/platform/process.h"

namespace {
bool readFile(const std::string& dbinfoPath, dbinfo& info)
{
    // The path is checked here even though info was already built with it, so that an empty path
    // is logged in its own words.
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
    // %d writes no leading zeros, so this gives the only spelling of an index that is accepted.
    snprintf(key, sizeof key, "%s%d", name, index);
    return key;
}

// The "dbname<i>" entries with i below count, in index order: only the names the file gives, so
// the list can never outgrow the file whatever count says. Keys are matched as "%s%d" writes
// them ("dbname07" is not index 7).
std::vector<std::string> givenNamesBelow(const dbinfo& info, int count)
{
    std::vector<std::pair<int, const std::string*>> found;
    for (const auto& entry : info.entries()) {
        const std::string& key = entry.first;
        int index;
        // compare(0, 6, ...) also works on keys shorter than six characters, which simply do not
        // match. A bare "dbname" fails because the digit run after it is empty.
        if (key.compare(0, 6, "dbname") == 0 && parseDigitRun(key.substr(6), index) && index < count &&
            indexedKey("dbname", index) == key)
            found.emplace_back(index, &entry.second);
    }
    // The map orders keys as text, so "dbname10" comes before "dbname2". Sorting on the int puts
    // the names in index order, and every index is unique because each has only one accepted
    // spelling.
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    names.reserve(found.size());
    // The pointers refer into info's map, which lives until the caller returns.
    for (const auto& name : found)
        names.push_back(*name.second);  // "dbdepict<i>" describes it; unused
    return names;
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
    // Only the first database is selected when connecting.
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
    // Example: with dbcount=3 and only dbname0 and dbname2 given, the list is [dbname0's value,
    // dbname2's value] and the shortfall is logged.
    if (!parseDigitRun(info.get("dbcount"), count) || count == 0) {
        platform::endProcess(0);
        return false;
    }
    std::vector<std::string> list = givenNamesBelow(info, count);
    if (list.size() < size_t(count))
        runLog().log(LOG_ERROR, "dbcount %d but %zu database names in %s; only those are processed", count,
                     list.size(), dbinfoPath.c_str());
    // The swap happens only here, so a failed call leaves names as it was.
    names.swap(list);
    return true;
}
