// Whether a table's files are all in the data directory.
#include "bulkfeed/repair/table_repair.h"

#include <cerrno>

#include "bulkfeed/mysql/table_file_path.h"
#include "common/platform/file.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

namespace {

const char kSource[] = "loadaction";

}  // namespace

// Stops at the first file found. Plain table files come first, then, for an action table only,
// every partition data and index file. A path that cannot be built is skipped, not an error.
bool CTableRepair::HasTableFiles(const char* database, const char* table)
{
    const std::string& base = m_ctx.paths.dataRoot;
    char path[platform::kPathBufferSize];
    for (const char* extension : {".frm", ".MYD", ".MYI", ".par"})
        if (formatTableFilePath(path, base.c_str(), database, table, extension) && platform::fileExists(path))
            return true;
    if (!isActionTable(table))
        return false;
    // Every combination of partition part, subpartition number and extension is tried.
    for (const char* part : kActionPartitionParts)
        for (int n = 0; n < kActionSubpartitionCount; ++n)
            for (const char* extension : {".MYD", ".MYI"})
                if (formatPartitionFilePath(path, base.c_str(), database, table, part, n, extension) &&
                    platform::fileExists(path))
                    return true;
    return false;
}

// Tries every candidate path of the table, going on past failures. A file that does not exist is
// not an error; any failed removal makes the result 3.
int CTableRepair::RemoveTableFiles(const char* database, const char* table)
{
    const std::string& base = m_ctx.paths.dataRoot;
    int rc = 0;
    // Captures rc by reference so each failed unlink marks the whole call as failed.
    auto remove = [&](const char* path) {
        if (platform::fileExists(path) && platform::removeFile(path) != 0) {
            RUN_LOG(LOG_ERROR, kSource, "unlink %s fail, errno %d", path, errno);
            rc = 3;
        }
    };
    char path[platform::kPathBufferSize];
    for (const char* extension : {".frm", ".MYD", ".MYI", ".par"})
        if (formatTableFilePath(path, base.c_str(), database, table, extension))
            remove(path);
    if (isActionTable(table))
        for (const char* part : kActionPartitionParts)
            for (int n = 0; n < kActionSubpartitionCount; ++n)
                for (const char* extension : {".MYD", ".MYI"})
                    if (formatPartitionFilePath(path, base.c_str(), database, table, part, n, extension))
                        remove(path);
    return rc;
}

// Walks all partition files with one extension and stops at the first path that cannot be built
// (3) or file that is missing (-553). The argument order is table, then database, unlike the
// public checks.
int CTableRepair::CheckPartitionFiles(const char* table, const char* database, const char* extension)
{
    char path[platform::kPathBufferSize];
    for (const char* part : kActionPartitionParts)
        for (int n = 0; n < kActionSubpartitionCount; ++n) {
            if (!formatPartitionFilePath(path, m_ctx.paths.dataRoot.c_str(), database, table, part, n, extension)) {
                RUN_LOG(LOG_ERROR, kSource, "snprintf fail");
                return 3;
            }
            if (!platform::fileExists(path)) {
                RUN_LOG(LOG_DETAIL, kSource, "missing %s, need recover", path);
                return -553;
            }
        }
    return 0;
}

int CTableRepair::CheckAFileMyd(const char* table, const char* database)
{
    return CheckPartitionFiles(table, database, ".MYD");
}

int CTableRepair::CheckAFileMyi(const char* table, const char* database)
{
    return CheckPartitionFiles(table, database, ".MYI");
}

// Walks .MYD, .MYI and .frm in that order, so a .frm is restored only after the data and index
// files were accepted. Returns at the first missing file that cannot be accepted or mended.
int CTableRepair::CheckTable(const char* database, const char* table)
{
    RUN_LOG(LOG_DETAIL, kSource, "CheckTable %s %s", database, table);
    if (m_ctx.paths.dataRoot.empty()) {
        RUN_LOG(LOG_ERROR, kSource, "GetSqlPath fail");
        return 3;
    }
    // Gone as a whole (dropped meanwhile): nothing is damaged, the next load creates it.
    if (!HasTableFiles(database, table)) {
        RUN_LOG(LOG_DETAIL, kSource, "table %s.%s has no files, it is absent", database, table);
        return 0;
    }
    char path[platform::kPathBufferSize];
    for (const char* extension : {".MYD", ".MYI", ".frm"}) {
        if (!formatTableFilePath(path, m_ctx.paths.dataRoot.c_str(), database, table, extension)) {
            RUN_LOG(LOG_ERROR, kSource, "snprintf fail");
            return 3;
        }
        if (platform::fileExists(path))
            continue;
        // Indexes pick the case: ".MYD"[3] is 'D' and ".MYI"[3] is 'I', while ".frm"[1] is 'f', so
        // only the two MyISAM files enter the branch below.
        const bool data = extension[3] == 'D';
        if (extension[1] == 'M') {
            if (!isActionTable(table)) {
                RUN_LOG(LOG_INFO, kSource, data ? "%s myd imcomplete" : "%s myi imcomplete", table);
                return -553;
            }
            // For an action table a missing base file is accepted when every partition file of the
            // same kind is present.
            int rc = data ? CheckAFileMyd(table, database) : CheckAFileMyi(table, database);
            if (rc == 3) {
                RUN_LOG(LOG_ERROR, kSource, data ? "CheckAFileMyd fail" : "CheckAFileMyi fail");
                return 3;
            }
            if (rc == -553) {
                RUN_LOG(LOG_INFO, kSource, data ? "check a file MYD %s fail, need recover"
                                                : "check a file MYI %s fail, need recover", table);
                return -553;
            }
            continue;
        }
        // Any failure to restore the .frm from its backup counts as need recover.
        if (SolveFrmPo(database, table, kFrmRestore) != 0)
            return -553;
    }
    return 0;
}

// Same walk as CheckTable, but it changes no file: a missing .frm is reported as -553 instead of
// being restored.
int CTableRepair::CheckTableCompletion(const char* database, const char* table)
{
    RUN_LOG(LOG_DETAIL, kSource, "CheckTableCompletion %s %s", database, table);
    if (m_ctx.paths.dataRoot.empty()) {
        RUN_LOG(LOG_ERROR, kSource, "GetSqlPath fail");
        return 3;
    }
    if (!HasTableFiles(database, table)) {
        RUN_LOG(LOG_DETAIL, kSource, "table %s.%s has no files, it is absent", database, table);
        return 0;
    }
    char path[platform::kPathBufferSize];
    for (const char* extension : {".MYD", ".MYI", ".frm"}) {
        if (!formatTableFilePath(path, m_ctx.paths.dataRoot.c_str(), database, table, extension)) {
            RUN_LOG(LOG_ERROR, kSource, "snprintf fail");
            return 3;
        }
        if (platform::fileExists(path))
            continue;
        const bool data = extension[3] == 'D';
        if (extension[1] == 'M') {
            if (!isActionTable(table)) {
                RUN_LOG(LOG_INFO, kSource, data ? "%s %s myd imcomplete, need recover" : "%s %s myi imcomplete, need recover",
                        database, table);
                return -553;
            }
            int rc = data ? CheckAFileMyd(table, database) : CheckAFileMyi(table, database);
            if (rc == 3) {
                RUN_LOG(LOG_ERROR, kSource, data ? "CheckAFileMyd fail" : "CheckAFileMyi fail");
                return 3;
            }
            if (rc == -553) {
                RUN_LOG(LOG_INFO, kSource, "check a file %s %s fail, need recover", database, table);
                return -553;
            }
            continue;
        }
        // Only the .frm reaches here, because the two MyISAM extensions are handled above.
        RUN_LOG(LOG_INFO, kSource, "missing %s, need recover", path);
        return -553;
    }
    return 0;
}
