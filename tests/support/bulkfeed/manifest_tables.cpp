/*
 * Derives the expected contents of each account's day tables from manifest rows alone. Each usable
 * row is placed by its path, numbered the way the loader numbers it, filtered and turned into a
 * tab-joined text in the column order that comparedColumns gives, so the same text can be rebuilt
 * from a SELECT on the real table. Each table's texts are sorted at the end, so the comparison
 * ignores load order.
 */
#include "support/bulkfeed/manifest_tables.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace {

// The table of a record type's own row; 0 for none.
char ownTable(uint32_t type)
{
    switch (type) {
    case 1: return 'F';
    case 2: return 'M';
    case 3: return 'W';
    case 4: return 'I';
    case 6:
    case 15: return 'T';
    case 7: return 'C';
    case 8: return 'O';
    case 9: return 'P';
    case 10: return 'U';
    case 11: return 'S';
    case 14: return 'Q';
    default: return 0;
    }
}

bool isAction(uint32_t type) { return type == 2 || (type >= 7 && type <= 10); }

// Splits at every slash; a leading or trailing slash gives an empty part, so "a/b/" gives "a", "b"
// and "".
std::vector<std::string> split(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
        parts.push_back(path.substr(start, slash - start));
    parts.push_back(path.substr(start));
    return parts;
}

std::string join(std::initializer_list<std::string> values)
{
    std::string out;
    for (const std::string& v : values)
        out += (out.empty() ? "" : "\t") + v;
    return out;
}

std::string u(uint64_t value) { return std::to_string(value); }

// The record number and the second record word always come first; the rest must follow
// comparedColumns for the same letter, because rows are compared as whole strings.
std::string rowOf(char letter, uint32_t number, const lsw::RecordFacts& f)
{
    const std::string key = u(number) + "\t" + u(f.word2);
    switch (letter) {
    case 'A':
        return join({key, u(f.userCrc), u(f.groupCrc), u(f.hostIp), u(f.servCrc), u(f.appCrc), f.time,
                     u(f.privateType), u(uint32_t(f.result)), u(f.index1), u(f.index3), u(f.index4)});
    case 'F':
        return join({key, u(f.userCrc), u(f.groupCrc), u(f.hostIp), u(f.servCrc), u(f.appCrc), u(f.lineNo), u(f.up),
                     u(f.down), f.time});
    case 'T':
        return join({key, u(f.userCrc), u(f.groupCrc), u(f.hostIp), u(f.servCrc), u(f.appCrc), u(f.seconds), f.time});
    case 'Q': return join({key, f.time});
    default: return key;
    }
}

}  // namespace

std::string comparedColumns(char letter)
{
    switch (letter) {
    case 'A':
        return "record_no, device_word, user_crc, group_crc, host_ip, serv_crc, app_crc, time, private_type, "
               "net_action, index1, index3, index4";
    case 'F':
        return "record_no, device_word, user_crc, group_crc, host_ip, serv_crc, app_crc, line_no, up_stream_flux, "
               "down_stream_flux, time";
    case 'T': return "record_no, device_word, user_crc, group_crc, host_ip, serv_crc, app_crc, seconds, time";
    case 'Q': return "record_no, device_word, time";
    default: return "record_no, device_word";
    }
}

ExpectedTables expectedTables(const std::vector<lsw::ManifestRow>& rows, const PlaceFilter& keep)
{
    // Numbers count per account, device, day and log type, in the order the records were written.
    std::map<std::tuple<std::string, std::string, std::string, std::string>, uint32_t> counts;
    ExpectedTables out;
    for (const lsw::ManifestRow& row : rows) {
        const std::vector<std::string> parts = split(row.path);
        // A row whose path is too short to name the account, device, day, type and file, or whose
        // block or record is not "ok", makes no row and takes no number.
        if (parts.size() < 7 || row.blockState != "ok" || row.recordState != "ok")
            continue;
        // .../<account>/<device>/<day>/<type>/<n / 100>/<n>.dat
        const size_t n = parts.size();
        const std::string& account = parts[n - 6];
        const std::string& device = parts[n - 5];
        const std::string& day = parts[n - 4];
        const std::string& logType = parts[n - 3];
        const uint32_t type = row.type;
        // Records in A files that the reader drops take no number, so later records keep the
        // numbers the loader gives them.
        if (logType == "A" && !(isAction(type) && row.length >= 72 &&
                                (row.facts.result == 2 || row.facts.result == 3 || row.facts.result == 4)))
            continue;  // dropped by the reader before it counts
        // The number is taken before keep() is asked, so a record that is filtered out still uses
        // up its number: when keep rejects the second of three records, the rows are numbered 1
        // and 3.
        const uint32_t number = ++counts[{account, device, day, logType}];
        if (keep && !keep(RecordPlace{account, device, std::atoi(day.c_str()), logType[0]}))
            continue;
        auto& tables = out[account];
        // An action always makes a row in A; only a tail past the first 72 bytes also gives it a
        // row in its own table, so type 8 of length 80 on day 20101015 lands in A20101015 and
        // O20101015.
        if (isAction(type)) {
            tables["A" + day].push_back(rowOf('A', number, row.facts));
            if (row.length > 72)
                tables[std::string(1, ownTable(type)) + day].push_back(rowOf(ownTable(type), number, row.facts));
        } else if (char letter = ownTable(type); letter && row.length > 0) {
            tables[std::string(1, letter) + day].push_back(rowOf(letter, number, row.facts));
        }
    }
    for (auto& [account, tables] : out)
        for (auto& [table, texts] : tables)
            std::sort(texts.begin(), texts.end());
    return out;
}

// Stops at the first manifest that cannot be read; the rows of the manifests before it stay
// appended.
bool readManifests(const std::vector<std::string>& paths, std::vector<lsw::ManifestRow>& rows, std::string& error)
{
    for (const std::string& path : paths) {
        std::vector<lsw::ManifestRow> more;
        if (!lsw::readManifest(path, more, error))
            return false;
        rows.insert(rows.end(), more.begin(), more.end());
    }
    return true;
}
