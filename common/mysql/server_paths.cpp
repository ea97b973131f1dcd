#include "common/mysql/server_paths.h"

#include <cstdio>

#include "common/config/ini_store.h"
#include "common/platform/file.h"
#include "common/platform/path.h"

bool parentDirectory(const std::string& programDirectory, std::string& parent)
{
    std::string dir = programDirectory;
    if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\'))
        dir.pop_back();
    size_t pos = dir.rfind('\\');
    if (pos == std::string::npos)
        pos = dir.rfind('/');
    if (pos == std::string::npos)
        return false;
    parent = dir.substr(0, pos + 1);
    return true;
}

std::string mysqlDataDirectory(const std::string& programDirectory)
{
    std::string parent;
    parentDirectory(programDirectory, parent);  // without a parent: the current directory
    char iniName[platform::kPathBufferSize];
    IniStore store;
    if (!platform::formatPath(iniName, "%s%s", parent.c_str(), kMysqlPathIniName) || store.load(iniName) != 0)
        return kMysqlDataSubdirectory;
    char base[1024];
    store.get("mysql", "path", base, sizeof base, "");
    return std::string(base) + "/" + kMysqlDataSubdirectory;
}

bool showtables(const char* dir, const char* dbName, const char* tbName)
{
    if (!dir || !dbName || !tbName) {
        fprintf(stderr, "%s\t%s, %d\n", "param invalid, dir OR dbName OR tbName NULL", "showtables", 218);
        return false;
    }
    char frm[platform::kPathBufferSize];
    if (!platform::formatPath(frm, "%s/%s/%s.frm", dir, dbName, tbName))
        return false;
    return platform::fileExists(frm);
}

bool formatTableFilePath(char* buf, const char* base, const char* database, const char* table,
                         const char* extension)
{
    return platform::formatPath(buf, "%s\\%s\\data\\%s\\%s%s", base, "MYSQL\\MySQL Server 5.0\\", database, table,
                                extension);
}
