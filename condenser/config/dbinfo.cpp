/*
 * Reads the front end's key=value file into a map and offers typed lookups on it. readConfig loads
 * the whole file into memory and hands it to parse, which splits it into lines and keeps the first
 * value given for each key. parseDigitRun is the strict integer check used for port and by callers
 * for counts and indices.
 */
#include "condenser/config/dbinfo.h"

#include <cctype>
#include <climits>
#include <cstdio>

#include "common/platform/file.h"

namespace {
std::string trim(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}
}  // namespace

bool parseDigitRun(const std::string& text, int& value)
{
    if (text.empty())
        return false;
    long long number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        // number stays in long long and is checked after every digit, so "2147483647" is accepted
        // while "2147483648" fails, and no step can overflow.
        number = number * 10 + (c - '0');
        // A sign, a space or any other character is refused, so "+80" and " 80" both fail.
        if (number > INT_MAX)
            return false;
    }
    value = int(number);
    return true;
}

bool dbinfo::readConfig()
{
    FILE* file = platform::openFile(m_path.c_str(), "r");
    if (!file) {
        m_error = "open db info config error!";
        return false;
    }
    std::string text;
    char piece[4096];
    size_t n;
    // The file is read in 4096-byte pieces until fread returns 0. ferror then tells a read error
    // apart from the end of the file.
    while ((n = fread(piece, 1, sizeof piece, file)) > 0)
        text.append(piece, n);
    bool readFailed = ferror(file) != 0;
    fclose(file);
    if (readFailed) {
        m_error = "read config file error!";
        return false;
    }
    if (!parse(text)) {
        m_error = "set config information error!";
        return false;
    }
    return true;
}

bool dbinfo::parse(const std::string& whole)
{
    // Trimming the whole text first lets blank lines at the start and end pass. An empty file
    // becomes one empty line, and with no "=" in it parse fails.
    std::string text = trim(whole);
    m_entries.clear();
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        bool last = end == std::string::npos;
        // Trimming also removes the '\r' of CRLF line ends. "a = b=c" gives the key "a" and the
        // value "b=c", since the split is at the first "=".
        std::string line = trim(text.substr(start, last ? std::string::npos : end - start));
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            return false;
        // emplace keeps the first occurrence of a key
        m_entries.emplace(trim(line.substr(0, equals)), trim(line.substr(equals + 1)));
        if (last)
            return true;
        start = end + 1;
    }
}

std::string dbinfo::get(const std::string& key) const
{
    auto it = m_entries.find(key);
    return it == m_entries.end() ? std::string() : it->second;
}

int dbinfo::getPort() const
{
    int port;
    // A missing port yields an empty string, which parseDigitRun rejects, so the result is -1.
    return parseDigitRun(get("port"), port) ? port : -1;
}
