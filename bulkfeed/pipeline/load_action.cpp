// CLoadAction: start-up, the saving of read positions and the flush test.
#include "bulkfeed/pipeline/load_action.h"

#include <new>

#include "bulkfeed/mysql/mysql_open.h"
#include "common/logstore/log_store_access.h"
#include "common/logstore/log_store_format.h"
#include "common/platform/env.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

namespace {
const char kSource[] = "loadaction";

// Copies the loader settings into the formatter's load-file settings, with the SQL path from the
// caller. pathApply becomes true for any nonzero value, and the three numeric limits are narrowed
// to uint32_t, so a setting above UINT32_MAX wraps.
LoadFileSettings loadFileSettingsOf(const LoaderSettings& s, const std::string& sqlPath)
{
    LoadFileSettings out;
    out.pathApply = s.pathApply != 0;
    out.memDiskPath = s.memDiskPath;
    out.sqlPath = sqlPath;
    out.maxLoadFileSize = uint32_t(s.maxLoadFileSize);
    out.maxLoadFileInterTime = uint32_t(s.maxLoadFileInterTime);
    out.memDiskSize = uint32_t(s.memDiskSize);
    return out;
}
}  // namespace

CLoadAction::CLoadAction() : m_flushRule(Settings()) {}

// Readers are closed without saving their positions. Records drained since the last save are read
// again at the next start.
CLoadAction::~CLoadAction()
{
    CloseReaders();
    Clear();
    CloseMysql(m_mysql);
}

// When the settings cannot be loaded, this returns -1 before Clear runs, so the formatter and
// buffers keep their earlier state.
int CLoadAction::AnaylzInit()
{
    LoaderSettings settings;
    if (LoadLoaderSettings(settings) != 0) {
        RUN_LOG(LOG_ERROR, kSource, "AnaylzInit fail");
        return -1;
    }
    return AnaylzInit(settings);
}

// Must run before InitLoaderPaths, which reads pathApply and memDiskPath from m_loaderSettings.
// The load-file settings set here carry m_paths.dataRoot, which is still empty until
// InitLoaderPaths sets them again with the SQL path.
int CLoadAction::AnaylzInit(const LoaderSettings& settings)
{
    Clear();
    m_loaderSettings = settings;
    SetLoadFileSettings(loadFileSettingsOf(m_loaderSettings, m_paths.dataRoot));
    // nothrow new yields null instead of throwing. Buffers allocated before a failing one stay
    // owned by their unique_ptr and are freed on the next reset or at destruction.
    m_readBuffer.reset(new (std::nothrow) unsigned char[kBufferSize]);
    m_workBuffers[0].reset(new (std::nothrow) unsigned char[kBufferSize]);
    m_workBuffers[1].reset(new (std::nothrow) unsigned char[kBufferSize]);
    if (!m_readBuffer || !m_workBuffers[0] || !m_workBuffers[1]) {
        RUN_LOG(LOG_ERROR, kSource, "new fail");
        return -1;
    }
    // Marks every slot closed and zeroes its processed id. The readers themselves are not closed
    // here.
    for (int type = 0; type < kReaderTypeCount; ++type) {
        m_readers[type].opened = 0;
        m_processedIds[type] = 0;
    }
    return 0;
}

// The temporary directory is memDiskPath followed by a backslash when pathApply is set, or
// otherwise the SQL path's log-data directory with tmp appended. A result too long for the path
// buffer makes formatPath return false, and the call fails before anything is created.
int CLoadAction::InitLoaderPaths(const std::string& programDirectory)
{
    m_paths.programDirectory = programDirectory;
    const std::string sqlPath = GetSqlPath(programDirectory, m_paths.rootDirectory);
    if (sqlPath.empty()) {
        RUN_LOG(LOG_ERROR, kSource, "GetSqlPath() return \"\".");
        return -1;
    }
    m_paths.dataRoot = sqlPath;
    char tmp[platform::kPathBufferSize];
    bool fits = m_loaderSettings.pathApply
                    ? platform::formatPath(tmp, "%s\\", m_loaderSettings.memDiskPath)
                    : platform::formatPath(tmp, "%s\\%s\\tmp\\", sqlPath.c_str(), logstore::kLogDataDirectory);
    if (!fits) {
        RUN_LOG(LOG_ERROR, kSource, "_snprintf fail!!");
        return -1;
    }
    if (createDirs(tmp) != 0) {
        RUN_LOG(LOG_ERROR, kSource, "create dir %s fail!!", tmp);
        return -1;
    }
    // m_tmpDirectory, the load-file settings and the disk guard change only after the directory
    // exists. A failure above leaves them as they were.
    m_tmpDirectory = tmp;
    SetLoadFileSettings(loadFileSettingsOf(m_loaderSettings, sqlPath));
    m_diskGuard = std::make_unique<MysqlDiskGuard>(sqlPath, MysqlDiskGuard::Style::Loader);
    return 0;
}

ReaderSlot* CLoadAction::slot(int type)
{
    return type >= 0 && type < kReaderTypeCount ? &m_readers[type] : nullptr;
}

// A bad type yields 3. For an open reader, m_processedIds[type] is handed to the reader, which
// decides which position, if any, reaches the disk.
int CLoadAction::ForceSaveStatus(int type)
{
    ReaderSlot* s = slot(type);
    if (!s) {
        RUN_LOG(LOG_ERROR, kSource, "save status fail");
        return 3;
    }
    // A closed reader has nothing unsaved: its type was saved at its end or is not read yet.
    if (!s->opened)
        return 0;
    if (s->reader.saveReadStatus(m_processedIds[type]) != 0) {
        RUN_LOG(LOG_ERROR, kSource, "save status fail");
        return 3;
    }
    return 0;
}

int CLoadAction::StrategicSaveStatus()
{
    // due is read before the rule runs its saves. The crash point is hit only when the counter had
    // reached kFlushesPerSave beforehand and the rule's call then returned 0.
    const bool due = m_flushRule.SaveCounter() >= CLoadFlushRule::kFlushesPerSave;
    int rc = m_flushRule.StrategicSaveStatus([this](int type) { return ForceSaveStatus(type); });
    if (rc == 0 && due)
        platform::crashPoint("pipeline.strategic_saved");
    return rc;
}

// The flush test is left to the flush rule, fed with the formatter's total load-file size and the
// time of its first write.
bool CLoadAction::NeedForceLoad()
{
    return m_flushRule.NeedForceLoad(m_fileInfo.totalfilesize, m_fileInfo.firstWriteTime);
}

// Closing is skipped while no connection is held, so this may be called any number of times.
void CLoadAction::CloseMysqlIfOpen()
{
    if (m_mysql.connection)
        CloseMysqlAndLog(m_mysql);
}
