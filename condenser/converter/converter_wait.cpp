/*
 * Decides whether the builder must wait for the converter. For each database from dbinfo.conf it
 * loads the stored position from midconvert.conf under that store's lock. It then asks the
 * database's data file list for the first row past that position. m_cfg and the last-found entry
 * are shared across the per-database calls, so after IsConvertPending they describe whichever
 * database was examined last.
 */
#include "condenser/converter/converter_wait.h"

#include <cinttypes>

#include "common/platform/directory.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"
#include "condenser/config/read_dbinfo.h"

CConverterWait::CConverterWait(std::string dbinfoPath, std::string logDataDirectory)
    : m_strDbinfoPath(std::move(dbinfoPath)), m_logDataDirectory(std::move(logDataDirectory))
{
}

bool CConverterWait::IsConvertPending()
{
    // m_dbNames keeps its previous contents when the list cannot be read, and waiting is the safe
    // answer.
    if (!ReadDbList(m_strDbinfoPath, m_dbNames))
        return true;
    bool pending = false;
    // There is no early exit, so every database is examined even after one is found pending.
    for (const std::string& name : m_dbNames) {
        if (IsConvertPendingInDb(name))
            pending = true;
    }
    return pending;
}

bool CConverterWait::IsConvertPendingInDb(const std::string& dbName)
{
    char storePath[platform::kPathBufferSize];
    char listDirectory[platform::kPathBufferSize];
    if (!platform::formatPath(storePath, "%s%s\\filelist\\midconvert.conf", m_logDataDirectory.c_str(),
                              dbName.c_str()) ||
        !platform::formatPath(listDirectory, "%s%s\\filelist", m_logDataDirectory.c_str(), dbName.c_str())) {
        // No converter can keep a list there either.
        runLog().log(LOG_ERROR, "conversion file list path of db %s is too long", dbName.c_str());
        return false;
    }
    if (!platform::isDirectory(listDirectory))
        return false;

    int pos = 0;
    // open clears the map from the previous database and takes the ".lck" lock only while it
    // reads. A store that cannot be read leaves pos at 0, which makes every listed entry count as
    // new.
    if (!m_cfg.open(storePath)) {
        runLog().log(LOG_DETAIL, "%s is not exist, this is the first time convert in db %s", storePath,
                     dbName.c_str());
    } else if (!m_cfg.getInt("pos", pos)) {
        runLog().log(LOG_DETAIL, "read pos from %s error in db %s, set pos to zero", storePath, dbName.c_str());
        pos = 0;
    }
    // Set for every database that has a list directory, whether or not it turns out to be pending.
    m_currentDatabase = dbName;

    filelist_t* list = filelist_open(listDirectory, "dr");
    if (!list)
        return false;  // only when the exit hook let the process go on
    // Example: with pos 41, filelist_tell asks for the first row with ROWID of 42 or more. If that
    // row is 45, m_nextFileListPos becomes 45.
    list->pos = pos;
    if (filelist_tell(list, &m_fileListEntry) != 0) {
        TRACE_LOG("Midtable", "no new log to convert in db %s", dbName.c_str());
        filelist_close(list);
        return false;
    }
    // filelist_tell has moved pos to the row id of the entry it found.
    m_nextFileListPos = list->pos;
    TRACE_LOG("Midtable", "the next pos is %" PRId64, m_nextFileListPos);
    filelist_close(list);
    return true;
}
