// Start-up and the main loop of the summary builder: every cycle waits for the outside converter,
// then goes over every database, device, day and finished file; a failed cycle rebuilds the
// connection; an idle cycle sleeps a minute.
#include "common/logstore/log_store_settings.h"
#include "common/mysql/server_paths.h"
#include "common/platform/clock.h"
#include "common/platform/directory.h"
#include "common/runtime/run_log.h"
#include "condenser/converter/converter_wait.h"
#include "condenser/mid_table.h"
#include "condenser/summary/upgrade_date.h"
#include "common/runtime/running_flag.h"

namespace {
// Time that must pass, in the units of platform::now(), since a device's last finished full pass
// before MakeMidTableForDevid runs CheckAllDate for it again.
constexpr int32_t kFullCheckInterval = 1800;
// Relative to the working directory, the program directory.
const char* const kMysqlPathIni = "..\\mysql_path.ini";
}  // namespace

// Reads the paths, the upgrade date and the dbinfo settings, connects, then allocates the buffers.
// Any failure returns false and Run stops before its loop, so no cycle runs without a connection
// and buffers.
bool CMidTable::Initialize()
{
    m_strDbinfoPath = "../zoraz/inc/dbinfo.conf";
    MysqlServerPaths paths = readMysqlServerPaths(kMysqlPathIni);
    m_logDataDir = paths.logDataDirectory();
    m_mysqlDataDir = paths.dataDirectory();
    m_upgradeDate = ReadUpgradeDate(m_updateIniPath);
    m_diskGuard = std::make_unique<MysqlDiskGuard>(m_logDataDir, MysqlDiskGuard::Style::Condenser);

    if (!ReadDbinfo(m_strDbinfoPath, m_settings))
        return false;
    m_mysql = std::make_unique<CMysqlBase>(m_settings);
    if (m_mysql->connect() != 0)
        return false;

    // The trailing () zeroes all kRecordBufferSize bytes. With nothrow a failed allocation yields
    // null, which the check below logs and returns as false.
    m_recordBuffer.reset(new (std::nothrow) unsigned char[CMidtableReader::kRecordBufferSize]());
    if (!m_recordBuffer || !AllocBlockBuffers()) {
        runLog().log(LOG_ERROR, "alloc memory failed");
        return false;
    }
    return true;
}

bool CMidTable::Run()
{
    if (!Initialize()) {
        runLog().log(LOG_ERROR, "midtable Initialize failed");
        return false;
    }
    CConverterWait pending(m_strDbinfoPath, m_logDataDir);
    while (isRunning()) {
        // A cycle starts only when CConverterWait reports nothing pending; until then the loop
        // pauses and asks again.
        while (isRunning() && pending.IsConvertPending())
            pauseWhileRunning(60000);
        if (!isRunning())
            break;
        // Each cycle starts idle and MakeMidTableForFile clears the flag after saving a file. A
        // cycle that summarised a file starts the next one at once; one that summarised none
        // sleeps m_idleSleepMs.
        m_idle = true;
        if (!MakeMidTableForAllDbs()) {
            // A failed cycle is taken as a broken connection: rebuild it before going on.
            for (;;) {
                // Releasing first makes connect build a new handle. After a successful connect the
                // loop pauses before the next cycle. After a failed one it rereads dbinfo so
                // changed settings are tried next, ends Run with false when dbinfo cannot be read,
                // and ends it with true on a stop.
                m_mysql->release();
                if (m_mysql->connect() == 0) {
                    pauseWhileRunning(60000);
                    break;
                }
                if (!ReadDbinfo(m_strDbinfoPath, m_settings))
                    return false;
                m_mysql->setSettings(m_settings);
                pauseWhileRunning(60000);
                if (!isRunning())
                    return true;
            }
        }
        if (m_idle)
            pauseWhileRunning(m_idleSleepMs);
    }
    return true;
}

bool CMidTable::MakeMidTableForAllDbs()
{
    // The database list is reread every cycle, so databases added to dbinfo are picked up. One
    // failing database does not stop the others, but any failure makes the whole cycle count as
    // failed.
    if (!ReadDbList(m_strDbinfoPath, m_dbNames))
        return false;
    TRACE_LOG("Midtable", "make midle table");
    bool result = true;
    for (const auto& name : m_dbNames) {
        if (!isRunning())
            break;
        m_curDatabase = name;
        TRACE_LOG("Midtable", "make midle table for db %s", name.c_str());
        std::string dbPath = m_logDataDir + name;
        if (!MakeMidTableForDb(dbPath)) {
            runLog().log(LOG_WARN, "make midle table for db %s failed", dbPath.c_str());
            result = false;
        }
    }
    return result;
}

bool CMidTable::MakeMidTableForDb(const std::string& dbPath)
{
    const std::string prefix = logstore::kDevicePrefix;
    std::string pattern = dbPath + "/*";
    std::vector<platform::DirEntry> entries;
    platform::DirectoryErrors errors;
    // A failed listing is only logged: with no entries the loop below does nothing and the
    // database still returns true.
    if (platform::listDirectory(pattern, entries, &errors) != 0)
        runLog().log(LOG_ERROR, "open dir fail %s", pattern.c_str());
    // The devices listed before a failure are still processed; the rest wait for the next cycle.
    if (errors.readError != 0)
        runLog().log(LOG_ERROR, "FindNextFile error %d", errors.readError);
    if (errors.closeError != 0)
        runLog().log(LOG_ERROR, "FindClose %s fail, errno %d", pattern.c_str(), errors.closeError);
    TRACE_LOG("Midtable", "make midle table for db %s", dbPath.c_str());
    bool result = true;
    for (const auto& entry : entries) {
        // Only directories whose name starts with the device prefix are devices, and the rest of
        // the name is the device id: the prefix followed by 17 gives m_curDevId "17".
        if (!entry.isDirectory || entry.name.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (!isRunning())
            break;
        m_curDevId = entry.name.substr(prefix.size());
        std::string devicePath = dbPath + "/" + entry.name;
        TRACE_LOG("Midtable", "make midle table for devidpath %s", devicePath.c_str());
        if (!MakeMidTableForDevid(devicePath)) {
            runLog().log(LOG_WARN, "make midle table for devidpath %s failed", devicePath.c_str());
            result = false;
        }
    }
    return result;
}

bool CMidTable::MakeMidTableForDevid(const std::string& devicePath)
{
    TRACE_LOG("Midtable", "start MakeMidTableForDevid...");
    m_curDevPath = devicePath;
    bool result = CheckCurrentDay();
    auto last = m_lastFullChecks.find(devicePath);
    // CheckCurrentDay runs on every visit. The full pass over all days runs on a device's first
    // visit and then only once kFullCheckInterval has passed; when it runs, its result is what the
    // device returns.
    if (last == m_lastFullChecks.end() || platform::now() - last->second > kFullCheckInterval) {
        runLog().log(LOG_INFO, "CheckAllDate for %s", devicePath.c_str());
        // Reset before each pass, so that a value left by an earlier device or pass does not
        // decide this one's schedule.
        m_passComplete = true;
        bool all = CheckAllDate();
        // Only a finished pass waits for the next interval: a device whose pass failed or left
        // files behind is taken up again in the next cycle.
        if (all && m_passComplete)
            m_lastFullChecks[devicePath] = int32_t(platform::now());
        else
            m_lastFullChecks.erase(devicePath);
        return all;
    }
    return result;
}

bool CMidTable::CheckDiskSpace()
{
    // False when the guard's Wait returns false, or when a stop was requested while it waited.
    return m_diskGuard->Wait() && isRunning();
}

bool CMidTable::MakeMidTableForFile()
{
    if (!CheckDiskSpace())
        return false;  // stopped while waiting for disk space: the file is taken up after a restart
    TRACE_LOG("Midtable", "make midle table for devid(%s), date(%d), type(%c), fileid(%d)", m_curDevId.c_str(),
                   m_curReader->Day(), m_curReader->Type(), m_curFileId);
    // Each step stops the file when it fails. SavePos runs only after Convert succeeded, so the
    // read status never moves past a file whose steps failed.
    if (!GetMemTableNameList()) {
        runLog().log(LOG_ERROR, "GetMemTableNameList failed");
        return false;
    }
    if (!CreateMemTable()) {
        runLog().log(LOG_ERROR, "CreateMemTable failed");
        return false;
    }
    if (!MakeMemTable()) {
        runLog().log(LOG_ERROR, "MakeMemTable failed");
        return false;
    }
    if (!Convert()) {
        runLog().log(LOG_ERROR, "Convert failed");
        return false;
    }
    if (m_curReader->SavePos(m_curFileId) != 0) {
        runLog().log(LOG_ERROR, "SavePos failed");
        return false;
    }
    m_idle = false;
    return true;
}
