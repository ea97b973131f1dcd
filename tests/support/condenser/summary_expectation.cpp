/*
 * Builds, from a store manifest, the summary rows the builder should write, reads what it did
 * write from MySQL, and lists the differences. forEachRowOf splits each intact record into rows of
 * kind A, U, F or T. addRecord sums those rows into a day table keyed with the five-minute slot,
 * and into week and month tables keyed without it. readSummaryTables keys rows by the columns of
 * summaryKinds in the order forEachRowOf builds keys, so both maps compare key by key. add reports
 * overflow to expectedSummaries through a global flag.
 */
#include "support/condenser/summary_expectation.h"

#include <mysql.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <tuple>

#include "support/mysql_test_server.h"
#include "tools/logstore_writer/record_factory.h"

namespace {

const char* const kIdentity[] = {"group_crc", "user_crc", "host_ip", "serv_crc", "app_crc"};

// Identity columns come first, then the kind's own; readSummaryTables selects in this order, so it
// must match the keys forEachRowOf builds.
std::vector<std::string> identityAnd(std::initializer_list<const char*> more)
{
    std::vector<std::string> columns(std::begin(kIdentity), std::end(kIdentity));
    columns.insert(columns.end(), more.begin(), more.end());
    return columns;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t daysFromCivil(int y, int m, int d)
{
    // Counts years from March, so a leap day is the last day of its year; January and February
    // belong to the year before.
    y -= m <= 2;
    // Splits into 400-year eras of 146097 days; the -399 makes the division round down for
    // negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of the March-based year: March 22 gives (153*0+2)/5+21 = 21.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Subtracting 719468 makes 1970-01-01 day 0; 2012-03-22 gives 5*146097+4404-719468 = 15421.
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil, returned as a yyyymmdd number: 15423 gives 20120324.
int civilFromDays(int64_t z)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    // Maps the March-based month back: 0 is March, and 10 and 11 are January and February, which
    // count to the next year.
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    const int y = int(yoe + era * 400 + (m <= 2));
    return y * 10000 + m * 100 + d;
}

std::string join(const std::vector<uint64_t>& values)
{
    std::string text;
    for (size_t i = 0; i < values.size(); ++i)
        text += (i ? "," : "") + std::to_string(values[i]);
    return "(" + text + ")";
}

const SummaryKind* kindOf(char letter)
{
    for (const SummaryKind& k : summaryKinds())
        if (k.kind == letter)
            return &k;
    return nullptr;
}

// The rows of one kind in its day, week and month tables of a database and day.
struct KindTables {
    SummaryRows* day;
    SummaryRows* week;
    SummaryRows* month;
};

// Names follow database.Mid<kind><period>_<date>: db1, A and 20120322 give db1.MidA1D_20120322,
// db1.MidA7W_20120324 and db1.MidA1M_20120331. operator[] creates missing tables empty.
KindTables tablesOf(SummaryTables& tables, const std::string& database, char kind, int day)
{
    const std::string head = database + ".Mid" + kind;
    return {&tables[head + "1D_" + std::to_string(day)], &tables[head + "7W_" + std::to_string(saturdayOf(day))],
            &tables[head + "1M_" + std::to_string(lastDayOfMonth(day))]};
}

// Sums are kept in 64 bits; a store whose sums go past that is refused rather than compared wrong.
bool g_sumOverflow = false;

void add(SummaryRows& rows, const std::vector<uint64_t>& key, const std::vector<uint64_t>& counters)
{
    // A new key starts with zeroed sums, as many as there are counters.
    std::vector<uint64_t>& sums = rows[key];
    if (sums.empty())
        sums.assign(counters.size(), 0);
    for (size_t i = 0; i < counters.size(); ++i) {
        // Unsigned addition wraps, so a sum smaller than before means it went past 64 bits.
        if (sums[i] + counters[i] < sums[i])
            g_sumOverflow = true;
        sums[i] += counters[i];
    }
}

// Adds one record to the day table (key with slot) and to the week and month tables.
void addRecord(const KindTables& t, std::vector<uint64_t> key, int slot, const std::vector<uint64_t>& counters)
{
    // Week and month keys carry no slot, so records of different slots with the same key share one
    // row there.
    add(*t.week, key, counters);
    add(*t.month, key, counters);
    // The slot goes in as the 64-bit pattern of its signed value, the same way readSummaryTables
    // reads negative texts.
    key.push_back(uint64_t(int64_t(slot)));
    add(*t.day, key, counters);
}


// The kinds of summary table that data files of a log type feed.
std::string kindsOfType(char type)
{
    // Action files feed both the A and the U tables.
    switch (type) {
    case 'A': return "AU";
    case 'F': return "F";
    case 'T': return "T";
    default: return "";  // types the summary builder does not read
    }
}

// One record's share of one kind: its grouping key, its slot and its counters.
struct RecordRow {
    char kind;
    std::vector<uint64_t> key;
    int slot;
    std::vector<uint64_t> counters;
};

// Calls add for every kind a whole record of a data file of the type reaches.
template <class Add>
void forEachRowOf(char type, const lsw::RecordFacts& f, Add add)
{
    const std::vector<uint64_t> identity = {f.groupCrc, f.userCrc, f.hostIp, f.servCrc, f.appCrc};
    const int slot = slotOf(f.time);
    auto with = [&](std::initializer_list<uint64_t> more) {
        std::vector<uint64_t> key = identity;
        key.insert(key.end(), more);
        return key;
    };
    switch (type) {
    case 'A': {
        // Each counter is 1 only when result equals its value, so a record adds to at most one.
        const std::vector<uint64_t> counters = {f.result == 3, f.result == 2, f.result == 4};
        add(RecordRow{'A', with({f.privateType, f.index3, f.index4}), slot, counters});
        // The same record also reaches U, with the same counters, only for this serv crc and a
        // nonzero index1.
        if (f.servCrc == lsw::kServCrcCountedPerApp && f.index1 != 0)
            add(RecordRow{'U', with({f.index1, f.index3}), slot, counters});
        break;
    }
    case 'F':
        add(RecordRow{'F', with({f.lineNo}), slot, {f.up, f.down, f.up + f.down}});
        break;
    case 'T':
        if (f.servCrc != lsw::kServCrcNotTimed)
            add(RecordRow{'T', identity, slot, {f.seconds}});
        break;
    default:
        break;
    }
}

}  // namespace

const std::vector<SummaryKind>& summaryKinds()
{
    // Counter columns follow the key columns in this order and are compared with forEachRowOf's
    // counters position by position.
    static const std::vector<SummaryKind> kinds = {
        {'A', identityAnd({"private_type", "index3", "index4"}), {"recordcount", "rejectedcount", "viruscount"}},
        {'U', identityAnd({"index1", "index3"}), {"recordcount", "rejectedcount", "viruscount"}},
        {'F', identityAnd({"line_no"}), {"up_stream_flux", "down_stream_flux", "total_stream_flux"}},
        {'T', identityAnd({}), {"seconds"}},
    };
    return kinds;
}

int saturdayOf(int day)
{
    // For 20120322, n = 15421 and n % 7 = 0, so weekday is (0+11)%7 = 4; adding 2 days gives
    // 20120324, and a Saturday returns itself.
    const int64_t n = daysFromCivil(day / 10000, day / 100 % 100, day % 100);
    const int weekday = int(((n % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday; 0 is Sunday
    return civilFromDays(n + (6 - weekday));
}

int lastDayOfMonth(int day)
{
    int y = day / 10000, m = day / 100 % 100;
    // December rolls over to January of the next year. The day before the next month's first is
    // the last day: 20120215 gives 20120229.
    const int64_t firstOfNext = m == 12 ? daysFromCivil(y + 1, 1, 1) : daysFromCivil(y, m + 1, 1);
    return civilFromDays(firstOfNext - 1);
}

int slotOf(const std::string& timeOfDay)
{
    int hours = 0, minutes = 0;
    // Reads hours, skips colons, then reads minutes; seconds are ignored and fields left unread
    // stay 0. "13:47:05" gives (13*60+47)/5 = 165.
    sscanf(timeOfDay.c_str(), "%d%*[:]%d", &hours, &minutes);
    return (hours * 60 + minutes) / 5;
}

bool parseDataFilePath(const std::string& path, DataFilePlace& place)
{
    std::vector<std::string> parts;
    std::stringstream in(path);
    std::string part;
    while (std::getline(in, part, '/'))
        parts.push_back(part);
    const size_t n = parts.size();
    // Needs .../log_data/<database>/devid_<id>/<day>/<one-letter type>/<any>/<name>.dat; the
    // second-to-last part is not checked.
    if (n < 7 || parts[n - 7] != "log_data" || parts[n - 5].compare(0, 6, "devid_") != 0 ||
        parts[n - 3].size() != 1 || parts[n - 1].size() < 5 ||
        parts[n - 1].compare(parts[n - 1].size() - 4, 4, ".dat") != 0)
        return false;
    place.database = parts[n - 6];
    place.deviceId = parts[n - 5].substr(6);
    place.day = std::atoi(parts[n - 4].c_str());
    place.type = parts[n - 3][0];
    place.fileId = uint32_t(std::strtoul(parts[n - 1].c_str(), nullptr, 10));
    // A day part that is not a number gives 0 from atoi and rejects the path.
    return place.day > 0;
}

bool expectedSummaries(const std::vector<lsw::ManifestRow>& manifest, SummaryTables& tables, std::string& error)
{
    tables.clear();
    g_sumOverflow = false;
    for (const lsw::ManifestRow& row : manifest) {
        DataFilePlace place;
        // An unparsable path aborts the whole expectation, whereas recordsSharingARowInTheirFile
        // skips it.
        if (!parseDataFilePath(row.path, place)) {
            error = "not a data file of the store: " + row.path;
            return false;
        }
        // A file of a type makes its kinds' tables, even when none of its records reach them.
        for (char kind : kindsOfType(place.type))
            tablesOf(tables, place.database, kind, place.day);
        // Records whose block or record state is not ok add nothing, though their tables were made
        // above.
        if (row.blockState != "ok" || row.recordState != "ok")
            continue;
        forEachRowOf(place.type, row.facts, [&](const RecordRow& r) {
            addRecord(tablesOf(tables, place.database, r.kind, place.day), r.key, r.slot, r.counters);
        });
    }
    // Checked once after all rows, so an overflow anywhere refuses the whole result.
    if (g_sumOverflow) {
        error = "a sum of the store goes past 64 bits";
        return false;
    }
    return true;
}

bool readSummaryTables(RootConnection& connection, const std::vector<std::string>& databases, SummaryTables& tables,
                       std::string& error)
{
    tables.clear();
    MYSQL* mysql = connection.handle();
    // Runs one query and collects every row as text, NULL as "NULL"; on failure it sets error and
    // returns false.
    auto query = [&](const std::string& sql, std::vector<std::vector<std::string>>& rows) {
        rows.clear();
        if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) {
            error = sql + ": " + mysql_error(mysql);
            return false;
        }
        MYSQL_RES* result = mysql_store_result(mysql);
        if (!result) {
            error = sql + ": no result: " + mysql_error(mysql);
            return false;
        }
        unsigned columns = mysql_num_fields(result);
        while (MYSQL_ROW r = mysql_fetch_row(result)) {
            std::vector<std::string> row;
            for (unsigned i = 0; i < columns; ++i)
                row.push_back(r[i] ? r[i] : "NULL");
            rows.push_back(std::move(row));
        }
        mysql_free_result(result);
        return true;
    };

    for (const std::string& database : databases) {
        std::vector<std::vector<std::string>> names;
        if (!query("SELECT table_name FROM information_schema.tables WHERE table_schema = '" + database +
                       "' AND table_name LIKE BINARY 'Mid%'",
                   names))
            return false;
        for (const auto& nameRow : names) {
            const std::string& table = nameRow[0];
            // In a name like MidA1D_20120322, index 3 is the kind letter and 4..6 the period; any
            // other Mid table fails the read.
            const SummaryKind* kind = table.size() > 6 ? kindOf(table[3]) : nullptr;
            const std::string period = table.size() > 6 ? table.substr(4, 3) : "";
            if (!kind || (period != "1D_" && period != "7W_" && period != "1M_")) {
                error = "unexpected table " + database + "." + table;
                return false;
            }
            std::vector<std::string> keyColumns = kind->groupColumns;
            // Only day tables key on the time slot, matching addRecord.
            if (period == "1D_")
                keyColumns.push_back("time");
            std::string select;
            for (const std::string& c : keyColumns)
                select += (select.empty() ? "" : ",") + c;
            for (const std::string& c : kind->counterColumns)
                select += "," + c;
            std::vector<std::vector<std::string>> rows;
            if (!query("SELECT " + select + " FROM `" + database + "`.`" + table + "`", rows))
                return false;
            // Made even when the table holds no rows, so an empty table matches an expected one
            // with no rows.
            SummaryRows& out = tables[database + "." + table];
            for (const auto& r : rows) {
                std::vector<uint64_t> key, counters;
                // The first keyColumns values form the key and the rest the counters; a "NULL"
                // text parses as 0.
                for (size_t i = 0; i < r.size(); ++i) {
                    // Slots are signed in the tables; they are compared as the same 64-bit pattern.
                    uint64_t value = r[i][0] == '-' ? uint64_t(std::strtoll(r[i].c_str(), nullptr, 10))
                                                    : std::strtoull(r[i].c_str(), nullptr, 10);
                    (i < keyColumns.size() ? key : counters).push_back(value);
                }
                out[key] = counters;
            }
        }
    }
    return true;
}

std::vector<std::string> summaryDifferences(const SummaryTables& expected, const SummaryTables& actual, size_t limit)
{
    std::vector<std::string> out;
    size_t total = 0;
    auto note = [&](const std::string& text) {
        if (total++ < limit)
            out.push_back(text);
    };
    for (const auto& [table, rows] : expected) {
        auto it = actual.find(table);
        if (it == actual.end()) {
            note("missing table " + table + " (" + std::to_string(rows.size()) + " rows expected)");
            continue;
        }
        for (const auto& [key, counters] : rows) {
            auto row = it->second.find(key);
            if (row == it->second.end())
                note(table + ": missing row " + join(key) + " " + join(counters));
            else if (row->second != counters)
                note(table + ": row " + join(key) + " holds " + join(row->second) + ", expected " + join(counters));
        }
        for (const auto& [key, counters] : it->second)
            if (!rows.count(key))
                note(table + ": unexpected row " + join(key) + " " + join(counters));
    }
    for (const auto& [table, rows] : actual)
        if (!expected.count(table))
            note("unexpected table " + table + " with " + std::to_string(rows.size()) + " rows");
    // A limit of 2 with 5 differences gives 2 texts and "... and 3 more differences".
    if (total > limit)
        out.push_back("... and " + std::to_string(total - limit) + " more differences");
    return out;
}

size_t rowCount(const SummaryTables& tables)
{
    size_t n = 0;
    for (const auto& [table, rows] : tables)
        n += rows.size();
    return n;
}

// Per kind, counts the intact records whose row (file, kind, key, slot) is also reached by another
// record of the same file. Three A records with one key and slot in one file add 3 to A, and a
// lone one adds nothing; unparsable paths are skipped.
std::map<char, uint64_t> recordsSharingARowInTheirFile(const std::vector<lsw::ManifestRow>& manifest)
{
    // (file, kind, key, slot) -> records
    std::map<std::tuple<std::string, char, std::vector<uint64_t>, int>, uint64_t> rows;
    for (const lsw::ManifestRow& row : manifest) {
        DataFilePlace place;
        if (!parseDataFilePath(row.path, place) || row.blockState != "ok" || row.recordState != "ok")
            continue;
        forEachRowOf(place.type, row.facts, [&](const RecordRow& r) { ++rows[{row.path, r.kind, r.key, r.slot}]; });
    }
    std::map<char, uint64_t> shared;
    for (const auto& [row, records] : rows)
        if (records > 1)
            shared[std::get<1>(row)] += records;
    return shared;
}
