/*
 * Finds the MySQL installation through mysql_path.ini and derives its data and log_data
 * directories, putting the base in front only when the file was read. It also finds a program's
 * parent directory. It tests whether a table exists by looking for its .frm file under the
 * server's encoded file names.
 */
#include "common/mysql/server_paths.h"

#include <cstdio>

#include "common/config/ini_store.h"
#include "common/mysql/table_file_name.h"
#include "common/logstore/log_store_format.h"
#include "common/platform/file.h"
#include "common/platform/path.h"

namespace {

std::string withSeparator(std::string text, char separator)
{
    // Both separators are rewritten, so mixed input comes out uniform: "a/b\\c" with '/' gives
    // "a/b/c".
    for (char& c : text)
        if (c == '\\' || c == '/')
            c = separator;
    return text;
}

// base + separator + below, or below alone (relative) without the file.
std::string under(const MysqlServerPaths& paths, const std::string& below, char separator)
{
    std::string tail = withSeparator(below, separator);
    // iniRead chooses the prefix, not a non-empty base: a file lacking the key gives an empty
    // base, so the text starts with a bare separator, as in "\\MYSQL\\...".
    return paths.iniRead ? paths.base + separator + tail : tail;
}

}  // namespace

std::string MysqlServerPaths::dataDirectory(char separator) const
{
    return under(*this, kMysqlDataSubdirectory, separator);
}

std::string MysqlServerPaths::logDataDirectory(char separator) const
{
    // The trailing "\\" is converted too, so the log data text always ends with the chosen
    // separator.
    return under(*this, std::string(logstore::kLogDataDirectory) + "\\", separator);
}

MysqlServerPaths readMysqlServerPaths(const std::string& iniPath)
{
    MysqlServerPaths paths;
    char fileName[platform::kPathBufferSize];
    IniStore store;
    // A path too long for the buffer, or a file that cannot be loaded, returns the defaults with
    // iniRead false.
    if (!platform::formatPath(fileName, "%s", iniPath.c_str()) || store.load(fileName) != 0)
        return paths;
    const char* base = IniStore::findEntry(store.findSection("mysql"), "path");
    // iniRead is set even when the section or the key is absent.
    paths.iniRead = true;
    paths.base = base ? base : "";
    return paths;
}

bool parentDirectory(const std::string& programDirectory, std::string& parent)
{
    std::string dir = programDirectory;
    // Only one trailing separator is dropped: "C:\\prog\\bin\\" gives "C:\\prog\\".
    if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\'))
        dir.pop_back();
    // A backslash anywhere wins over a slash, even a slash nearer the end: "a\\b/c" is cut to
    // "a\\".
    size_t pos = dir.rfind('\\');
    if (pos == std::string::npos)
        pos = dir.rfind('/');
    if (pos == std::string::npos)
        return false;
    parent = dir.substr(0, pos + 1);
    return true;
}

bool showtables(const char* dir, const char* dbName, const char* tbName)
{
    if (!dir || !dbName || !tbName) {
        fprintf(stderr, "%s\t%s, %d\n", "param invalid, dir OR dbName OR tbName NULL", "showtables", 218);
        return false;
    }
    std::string dbFile, tbFile;
    // Both names are encoded as the server writes them, so "my-db" is looked for as "my@002ddb".
    if (!tableFileName(dbName, dbFile) || !tableFileName(tbName, tbFile))
        return false;
    char frm[platform::kPathBufferSize];
    if (!platform::formatPath(frm, "%s/%s/%s.frm", dir, dbFile.c_str(), tbFile.c_str()))
        return false;
    return platform::fileExists(frm);
}
