#pragma once
// What the summary builder's day, week and month tables must hold for a generated log store,
// computed from the generator's manifest alone, and the same tables as the server holds them, so
// that a test compares them row by row.
//
// The tables are those of the sample definition file: per kind K (A, U, F, T) a day table
// "Mid<K>1D_<day>" keyed by the grouping columns and the five-minute slot, a week table
// "Mid<K>7W_<saturday>" and a month table "Mid<K>1M_<last day>" keyed by the grouping columns.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/logstore_writer/manifest.h"

class RootConnection;

// Grouping column values (then the slot, in day tables) -> counter values.
using SummaryRows = std::map<std::vector<uint64_t>, std::vector<uint64_t>>;
// "<database>.<table>" -> rows.
using SummaryTables = std::map<std::string, SummaryRows>;

struct SummaryKind {
    char kind;
    std::vector<std::string> groupColumns;
    std::vector<std::string> counterColumns;
};
const std::vector<SummaryKind>& summaryKinds();

// Saturday ending the week (Sunday to Saturday) of a yyyymmdd day, and the month's last day.
int saturdayOf(int day);
int lastDayOfMonth(int day);
// The five-minute slot of a time-of-day text: hours, a run of colons, minutes.
int slotOf(const std::string& timeOfDay);

// Where a data file of the store lies: .../log_data/<database>/devid_<id>/<day>/<type>/<n/100>/<n>.dat
struct DataFilePlace {
    std::string database;
    std::string deviceId;
    int day = 0;
    char type = 0;
    uint32_t fileId = 0;
};
bool parseDataFilePath(const std::string& path, DataFilePlace& place);

// Every summary table that the records of the manifest must produce, with its rows. Only records
// written whole (block and record state "ok") count. A table appears as soon as a file of its
// type exists on its day, even when none of the file's records reach it.
bool expectedSummaries(const std::vector<lsw::ManifestRow>& manifest, SummaryTables& tables, std::string& error);

// Every "Mid..." table of the databases as the server holds it.
bool readSummaryTables(RootConnection& connection, const std::vector<std::string>& databases, SummaryTables& tables,
                       std::string& error);

// Readable differences: missing and unexpected tables and rows, and rows whose counters differ.
// At most `limit` are described; a last line tells how many more there were.
std::vector<std::string> summaryDifferences(const SummaryTables& expected, const SummaryTables& actual,
                                            size_t limit = 20);

size_t rowCount(const SummaryTables& tables);

// Per kind: the records of the manifest that share their day-table row (grouping key and slot)
// with another record of their own data file, which the builder adds up before the server sees
// them. A store in which this is 0 leaves that adding-up untested.
std::map<char, uint64_t> recordsSharingARowInTheirFile(const std::vector<lsw::ManifestRow>& manifest);
