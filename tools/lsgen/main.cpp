// lsgen: writes a log store tree for tests, demonstrations and benchmarks.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/runtime/run_log.h"
#include "tools/logstore_writer/store_generator.h"

namespace {

// Printed to stdout on --help and to stderr after each argument error; the exit statuses listed at
// its end are the ones main returns.
const char* const kUsage =
    "usage: lsgen --out DIR [options]\n"
    "Writes a log store under DIR/log_data: <account>/devid_<id>/<yyyymmdd>/<type>/<n/100>/<n>.dat\n"
    "Record numbers (first payload word) count from 1 per device, day and type; the second word\n"
    "is the device's: its id when the id is a number, else the CRC-32 of the id.\n"
    "\n"
    "  --out DIR              data root (required)\n"
    "  --accounts N|LIST      N accounts acct1..acctN, or comma-separated names (default acct1)\n"
    "  --devices N|LIST       N devices 1..N, or comma-separated ids (default 1)\n"
    "  --days N               N consecutive days starting at --first-day (default 1)\n"
    "  --first-day YYYYMMDD   first day (default 20101015)\n"
    "  --day-list LIST        comma-separated days instead of --days/--first-day\n"
    "  --types LETTERS        log types to write, out of ATFQWIS (default ATFQWIS)\n"
    "  --files N              data files per type and day (default 1)\n"
    "  --blocks N             blocks per file (default 2)\n"
    "  --records N            records per block (default 10)\n"
    "  --compressed F         share of blocks stored zlib-compressed, 0 to 1 (default 0.5)\n"
    "  --foreign F            share of records of types without a layout (0, 5, 12, 13, 16),\n"
    "                         0 to 1 (default 0)\n"
    "  --seed N               generator seed; the same seed writes the same store (default 1)\n"
    "  --bad-crc N            N blocks hold one record with a wrong CRC\n"
    "  --bad-header N         N blocks have an invalid block header\n"
    "  --past-end N           N blocks end with a record whose payload runs past the block\n"
    "  --raw-size N           N compressed blocks inflate to fewer bytes than their header says\n"
    "  --half-written         end the last file of every type with a half-written block\n"
    "  --append               continue existing files instead of rewriting them\n"
    "  --manifest FILE        write one tab-separated line per record written: its file, block,\n"
    "                         type and state, and the values it was written with (checksums,\n"
    "                         time text, action result, indexes, line, volumes, seconds)\n"
    "  --help                 this text\n"
    "\n"
    "Exit status: 0 written, 1 writing failed, 2 bad arguments.\n";

// Prints the message and then the full usage on stderr, and returns 2, which callers return from
// main directly as the bad-arguments status.
int usageError(const std::string& message)
{
    fprintf(stderr, "lsgen: %s\n\n%s", message.c_str(), kUsage);
    return 2;
}

// Splits on commas and drops empty items, so "a,,b," gives {"a", "b"} and an empty or all-comma
// text gives an empty list. The loop runs while start is at most the length so that the item after
// the last comma is still taken.
std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        if (comma > start)
            items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

// True only for a non-empty run of ASCII digits, so signs, spaces and decimal points all fail.
bool allDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Accepts at most 12 digits, so strtoull cannot overflow before the limit is compared. out is
// written even when the value is then rejected for exceeding limit.
bool parseCount(const std::string& text, uint64_t limit, uint64_t& out)
{
    if (!allDigits(text) || text.size() > 12)
        return false;
    out = std::strtoull(text.c_str(), nullptr, 10);
    return out <= limit;
}

// N names prefix1..prefixN, or the comma-separated list itself.
bool parseNames(const std::string& text, const std::string& prefix, std::vector<std::string>& out)
{
    // A digit-only value is a count from 1 to 100000. With prefix "acct", "3" gives acct1, acct2,
    // acct3; with the empty device prefix it gives "1", "2", "3".
    out.clear();
    uint64_t n = 0;
    if (allDigits(text) && text.find(',') == std::string::npos) {
        if (!parseCount(text, 100000, n) || n == 0)
            return false;
        for (uint64_t i = 1; i <= n; ++i)
            out.push_back(prefix + std::to_string(i));
        return true;
    }
    // Any other value is a literal list. Each name becomes a directory name under the data root,
    // so a name holding '/' or equal to "." or ".." is refused. A list that splitList leaves
    // empty, such as ",,", also fails.
    out = splitList(text);
    for (const auto& name : out)
        if (name.find('/') != std::string::npos || name == "." || name == "..")
            return false;
    return !out.empty();
}

// Needs exactly eight digits and splits them as yyyy mm dd. year_month_day::ok then rejects
// impossible dates, so "20100230" fails while "20120229" passes.
bool parseDay(const std::string& text, std::chrono::year_month_day& day)
{
    if (text.size() != 8 || !allDigits(text))
        return false;
    int v = std::atoi(text.c_str());
    day = std::chrono::year_month_day{std::chrono::year{v / 10000}, std::chrono::month{unsigned(v / 100 % 100)},
                                      std::chrono::day{unsigned(v % 100)}};
    return day.ok();
}

// Inverse of parseDay's split: year 2010, month 10, day 15 becomes 20101015, the yyyymmdd number
// stored in StoreOptions::days.
int dayNumber(const std::chrono::year_month_day& d)
{
    return int(d.year()) * 10000 + int(unsigned(d.month())) * 100 + int(unsigned(d.day()));
}

}  // namespace

int main(int argc, char** argv)
{
    CRealTimeLog silent("", "", "");  // the shared code's messages have no place to go here
    // Installed first, before any other work. The local object lives until main returns, so the
    // installed pointer stays valid for the whole run.
    installRunLog(&silent);

    lsw::StoreOptions opt;
    // The day options are kept as text and a count, and are resolved only after the loop, so
    // --first-day, --days and --day-list may come in any order.
    std::string firstDay = "20101015";
    uint64_t dayCount = 1;
    std::string dayList;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fputs(kUsage, stdout);
            return 0;
        }
        // Value-less switches are matched before the '--' prefix check and the value fetch, so
        // they never consume the next argument. Every other option takes exactly the following
        // argument as its value, even one that begins with '--'.
        auto flag = [&](const char* name, bool& target) {
            if (arg != name)
                return false;
            target = true;
            return true;
        };
        if (flag("--half-written", opt.halfWrittenLastBlock) || flag("--append", opt.append))
            continue;
        if (arg.rfind("--", 0) != 0)
            return usageError("unexpected argument '" + arg + "'");
        if (i + 1 >= argc)
            return usageError("option " + arg + " needs a value");
        std::string value = argv[++i];
        uint64_t n = 0;
        // Returns usageError's 2, or 0, into rc. Each limit passed is 1000000, so the narrowing to
        // uint32_t is exact.
        auto count = [&](uint32_t& target, uint64_t limit) {
            if (!parseCount(value, limit, n))
                return usageError("option " + arg + " needs a number up to " + std::to_string(limit) + ", not '" +
                                  value + "'");
            target = uint32_t(n);
            return 0;
        };
        int rc = 0;
        if (arg == "--out") {
            opt.base = value;
        } else if (arg == "--accounts") {
            if (!parseNames(value, "acct", opt.accounts))
                return usageError("--accounts needs a count or a comma-separated list of names");
        } else if (arg == "--devices") {
            if (!parseNames(value, "", opt.deviceIds))
                return usageError("--devices needs a count or a comma-separated list of ids");
        } else if (arg == "--days") {
            // Kept apart from opt and used only when no non-empty --day-list is given.
            if (!parseCount(value, 3660, dayCount) || dayCount == 0)
                return usageError("--days needs a number from 1 to 3660");
        } else if (arg == "--first-day") {
            firstDay = value;
        } else if (arg == "--day-list") {
            dayList = value;
        } else if (arg == "--types") {
            opt.types = value;
        } else if (arg == "--files") {
            rc = count(opt.filesPerType, 1000000);
        } else if (arg == "--blocks") {
            rc = count(opt.blocksPerFile, 1000000);
        } else if (arg == "--records") {
            rc = count(opt.recordsPerBlock, 1000000);
        } else if (arg == "--compressed") {
            // strtod must consume the whole text. end points at any trailing character, so "0.5x"
            // is refused, and an empty value is refused explicitly.
            char* end = nullptr;
            opt.compressedFraction = std::strtod(value.c_str(), &end);
            if (value.empty() || *end || opt.compressedFraction < 0 || opt.compressedFraction > 1)
                return usageError("--compressed needs a number from 0 to 1");
        } else if (arg == "--foreign") {
            char* end = nullptr;
            opt.foreignShare = std::strtod(value.c_str(), &end);
            if (value.empty() || *end || opt.foreignShare < 0 || opt.foreignShare > 1)
                return usageError("--foreign needs a number from 0 to 1");
        } else if (arg == "--seed") {
            if (!parseCount(value, UINT64_MAX, n))
                return usageError("--seed needs a number");
            opt.seed = n;
        } else if (arg == "--bad-crc") {
            rc = count(opt.badCrcBlocks, 1000000);
        } else if (arg == "--bad-header") {
            rc = count(opt.badHeaderBlocks, 1000000);
        } else if (arg == "--past-end") {
            rc = count(opt.pastEndBlocks, 1000000);
        } else if (arg == "--raw-size") {
            rc = count(opt.rawSizeBlocks, 1000000);
        } else if (arg == "--manifest") {
            opt.manifestPath = value;
        } else {
            return usageError("unknown option " + arg);
        }
        // A non-zero rc comes only from count and is already the bad-arguments status.
        if (rc)
            return rc;
    }
    // Checked after the loop so that each requirement holds whatever the order of the options.
    if (opt.base.empty())
        return usageError("--out DIR is required");
    if (opt.types.empty())
        return usageError("--types needs at least one letter");
    // Each letter must be one of ATFQWIS. Repeated letters pass this check.
    for (char t : opt.types)
        if (!std::strchr("ATFQWIS", t))
            return usageError(std::string("--types: '") + t + "' is not one of ATFQWIS");

    // Cleared so that the store gets exactly the days named by the options, each as a yyyymmdd
    // number.
    opt.days.clear();
    // A non-empty --day-list takes precedence over --days and --first-day. In that case
    // --first-day is not parsed at all, so a bad value there goes unreported.
    if (!dayList.empty()) {
        for (const auto& d : splitList(dayList)) {
            std::chrono::year_month_day ymd;
            if (!parseDay(d, ymd))
                return usageError("--day-list: '" + d + "' is not a date yyyymmdd");
            opt.days.push_back(dayNumber(ymd));
        }
    } else {
        std::chrono::year_month_day ymd;
        if (!parseDay(firstDay, ymd))
            return usageError("--first-day: '" + firstDay + "' is not a date yyyymmdd");
        // Counting on sys_days carries over month and year ends: --first-day 20101030 with --days
        // 3 gives 20101030, 20101031, 20101101.
        std::chrono::sys_days day{ymd};
        for (uint64_t k = 0; k < dayCount; ++k)
            opt.days.push_back(dayNumber(std::chrono::year_month_day{day + std::chrono::days{k}}));
    }

    lsw::StoreSummary summary;
    std::string error;
    // Generation errors exit with 1, which keeps them apart from argument errors (2). On success,
    // one stdout line reports the summary's counts.
    if (!lsw::generateStore(opt, summary, error)) {
        fprintf(stderr, "lsgen: %s\n", error.c_str());
        return 1;
    }
    printf("wrote %llu files, %llu blocks (%llu damaged, %llu half-written), %llu records under %s/log_data\n",
           (unsigned long long)summary.files, (unsigned long long)summary.blocks,
           (unsigned long long)summary.damagedBlocks, (unsigned long long)summary.partialBlocks,
           (unsigned long long)summary.records, opt.base.c_str());
    return 0;
}
