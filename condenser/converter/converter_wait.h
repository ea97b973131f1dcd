#pragma once
// Whether the separate converter still has work listed: the summary builder waits while any
// database's conversion file list holds an entry after the position in that database's store
// "midconvert.conf" (key "pos").
#include <cstdint>
#include <string>
#include <vector>

#include "condenser/config/dbcfg.h"
#include "condenser/converter/filelist.h"

class CConverterWait {
public:
    // logDataDirectory holds one directory per database and ends with a separator
    // ("<base>\\log_data\\").
    CConverterWait(std::string dbinfoPath, std::string logDataDirectory);

    // True when the builder must wait: the database list cannot be read, or some database has a
    // pending entry. Every database is looked at.
    bool IsConvertPending();

    // True when the database's list holds an entry after its stored position. A database without
    // a list directory is never pending; a missing or unreadable store counts as position 0.
    bool IsConvertPendingInDb(const std::string& dbName);

    const std::vector<std::string>& databaseNames() const { return m_dbNames; }
    const std::string& currentDatabase() const { return m_currentDatabase; }
    // The pending entry found last, and its row id.
    const filelist_entry& fileListEntry() const { return m_fileListEntry; }
    int64_t nextFileListPos() const { return m_nextFileListPos; }

private:
    std::string m_strDbinfoPath;
    std::string m_logDataDirectory;
    std::vector<std::string> m_dbNames;
    std::string m_currentDatabase;
    dbcfg m_cfg;
    filelist_entry m_fileListEntry{};
    int64_t m_nextFileListPos = 0;
};
