/*
 * Reads and writes the generator's manifest as tab-separated lines. manifestHeader joins the eight
 * framing column names with factsHeader, formatManifestRow writes a row in the same column order,
 * and readManifest parses rows back, handing the columns from index 8 to parseFacts.
 */
#include "tools/logstore_writer/manifest.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lsw {

namespace {

const char* const kFramingHeader = "path\tfileid\tblock_offset\trecord\ttype\tlength\tblock_state\trecord_state";

// Empty fields are kept: "a\t\tb" gives three fields, a line ending in a tab gives an empty last
// field, and an empty line gives one empty field.
std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

}  // namespace

std::string manifestHeader() { return std::string(kFramingHeader) + "\t" + factsHeader(); }

std::string formatManifestRow(const ManifestRow& row)
{
    std::ostringstream out;
    out << row.path << '\t' << row.fileid << '\t' << row.blockOffset << '\t' << row.record << '\t' << row.type << '\t'
        << row.length << '\t' << row.blockState << '\t' << row.recordState << '\t' << formatFacts(row.facts);
    return out.str();
}

bool readManifest(const std::string& path, std::vector<ManifestRow>& rows, std::string& error)
{
    // On an error, rows keeps the rows read before the bad line.
    rows.clear();
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::string line;
    size_t lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line == manifestHeader())
            continue;  // appended runs repeat nothing, but a header may start any run
        std::vector<std::string> f = splitTabs(line);
        if (f.size() != 25) {
            error = path + ":" + std::to_string(lineNo) + ": expected 25 columns";
            return false;
        }
        ManifestRow row;
        row.path = f[0];
        // strtoul gives 0 for a field with no digits, so only the column count and parseFacts can
        // fail a line.
        row.fileid = uint32_t(std::strtoul(f[1].c_str(), nullptr, 10));
        row.blockOffset = std::strtoull(f[2].c_str(), nullptr, 10);
        row.record = uint32_t(std::strtoul(f[3].c_str(), nullptr, 10));
        row.type = uint32_t(std::strtoul(f[4].c_str(), nullptr, 10));
        row.length = uint32_t(std::strtoul(f[5].c_str(), nullptr, 10));
        row.blockState = f[6];
        row.recordState = f[7];
        if (!parseFacts(f, 8, row.facts)) {
            error = path + ":" + std::to_string(lineNo) + ": malformed record values";
            return false;
        }
        // The type column overrides whatever type parseFacts left in the facts.
        row.facts.type = row.type;
        rows.push_back(std::move(row));
    }
    return true;
}

}  // namespace lsw
