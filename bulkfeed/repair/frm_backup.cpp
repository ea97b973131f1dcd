// The copy of each table's .frm file kept beside the log store, and its way back.
#include <cerrno>
#include <string>

#include "bulkfeed/hxlog/hx_log_file.h"
#include "bulkfeed/mysql/table_file_path.h"
#include "bulkfeed/repair/table_repair.h"
#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

namespace {

const char kSource[] = "loadaction";
constexpr unsigned kLiveFrmMode = 0660;

// Only '/' is looked for: "d/db/t.frm" gives "d/db", and a path with no slash gives an empty
// string.
std::string parentOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Writes a new backup beside the old one and renames it over, so a crash in the middle leaves
// the old backup whole.
bool replaceBackup(const std::string& live, const std::string& backup)
{
    const std::string part = backup + ".part";
    if (!platform::copyFile(live, part))
        return false;
    if (platform::renameFile(part, backup) != 0) {
        // errno is saved around removeFile so the caller sees the rename's error, not the
        // cleanup's.
        int error = errno;
        platform::removeFile(part);
        errno = error;
        return false;
    }
    return true;
}

}  // namespace

// Builds the backup and live .frm paths, then copies one over the other by direction; 3 when a
// path cannot be built, the source is missing or the copy fails.
int CTableRepair::SolveFrmPo(const char* database, const char* table, int direction)
{
    char backup[platform::kPathBufferSize];
    char live[platform::kPathBufferSize];
    if (!formatFrmBackupPath(backup, m_ctx.paths.dataRoot.c_str(), database, table)) {
        RUN_LOG(LOG_ERROR, kSource, "GetBakFrmName fail");
        return 3;
    }
    if (!formatTableFilePath(live, m_ctx.paths.dataRoot.c_str(), database, table, ".frm")) {
        RUN_LOG(LOG_ERROR, kSource, "GetSqlFrmName fail");
        return 3;
    }
    RUN_LOG(LOG_DETAIL, kSource, "src %s\t dst %s  table %s", backup, live, table);

    // Any value other than kFrmBackup is treated as a restore.
    const bool toBackup = direction == kFrmBackup;
    const char* source = toBackup ? live : backup;
    const char* target = toBackup ? backup : live;
    RUN_LOG(LOG_DETAIL, kSource, "copy %s to %s", source, target);
    if (!platform::fileExists(source)) {
        RUN_LOG(LOG_DETAIL, kSource, "src %s not exist", source);
        return 3;
    }
    if (toBackup && platform::fileExists(target))
        RUN_LOG(LOG_DETAIL, kSource, "%s exist, replaced by the table's current definition", target);
    // A directory that cannot be created is only logged; the copy is still attempted and decides
    // the result.
    if (!platform::makeDirectories(parentOf(target)))
        RUN_LOG(LOG_ERROR, kSource, "create_dir %s fail", parentOf(target).c_str());

    // A backup goes through replaceBackup so an older copy survives a crash; a restore copies
    // straight over the live file.
    bool copied = toBackup ? replaceBackup(source, target) : platform::copyFile(source, target);
    // Only a restored live file is given its directory's owner and mode 0660; if that fails the
    // restore counts as failed.
    if (copied && !toBackup && !platform::adoptDirectoryOwner(target, kLiveFrmMode)) {
        RUN_LOG(LOG_ERROR, kSource, "cannot give %s the owner of its directory, errno %d", target, errno);
        copied = false;
    }
    if (copied)
        return 0;
    int error = errno;
    // A table dropped while its backup was made has nothing left to back up.
    if (toBackup && error == ENOENT)
        return 0;
    hxLogFile().Write("MySQLLoader", '4', "error delete bak file return %d last error no.:%d", 0, error);
    RUN_LOG(LOG_ERROR, kSource, "copyfile fail");
    return 3;
}
