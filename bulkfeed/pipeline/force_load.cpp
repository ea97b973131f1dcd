// CLoadAction::ForceLoadFiles: every open load file moved aside, loaded and removed.
//
// A load file lives as "<letter><date>.tmp" while rows are appended, as the same name plus
// ".load" while it is loaded, and is removed once its rows are in the table. A ".load" file met
// at the next flush is a leftover of an interrupted load: its rows come back from the log store
// (their position was never saved), so it is removed first.
#include <cerrno>
#include <cstdio>
#include <string>

#include "bulkfeed/pipeline/load_action.h"
#include "bulkfeed/rows/load_file_name.h"
#include "common/logstore/log_store_access.h"
#include "common/platform/env.h"
#include "common/platform/file.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"
#include "common/runtime/running_flag.h"

namespace {
const char kSource[] = "loadaction";
}  // namespace

int CLoadAction::ForceLoadFiles()
{
    for (int table = 0; table < TABLE_MAX; ++table) {
        LoadFileSlot& item = m_fileInfo.items[table];
        if (!item.opened)
            continue;
        char name[platform::kPathBufferSize];
        if (!formatLoadFileName(name, Settings(), kTableLetters[table], m_curDate)) {
            RUN_LOG(LOG_ERROR, kSource, "snprintf fail errno %d", ENAMETOOLONG);
            return 3;
        }
        if (!platform::fileExists(name) && createDirs(name) != 0) {
            RUN_LOG(LOG_ERROR, kSource, "create_dir fail");
            return 3;
        }
        // A slot with a stream had rows written to it.
        const bool hadRows = item.file != nullptr;
        if (item.file) {
            FILE* file = item.file;
            item.file = nullptr;
            if (std::fclose(file) != 0) {
                RUN_LOG(LOG_ERROR, kSource, "fclose fail errno %d", errno);
                return 3;
            }
        }
        if (!platform::fileExists(name)) {
            RUN_LOG(LOG_ERROR, kSource, "The file :%s is not exist", name);
            if (hadRows) {
                // Its rows are lost: saving the position after them would lose them for good.
                RUN_LOG(LOG_ERROR, kSource, "load file %s vanished with its rows, the load fails", name);
                return 3;
            }
            RUN_LOG(LOG_DETAIL, kSource, "%s not exist, skip", name);
            continue;
        }
        char loadName[platform::kPathBufferSize];
        if (!platform::formatPath(loadName, "%s.load", name)) {
            RUN_LOG(LOG_ERROR, kSource, "snprintf fail errno %d", ENAMETOOLONG);
            return 3;
        }
        if (platform::fileExists(loadName)) {
            RUN_LOG(LOG_INFO, kSource, "why still find %s???", loadName);
            if (platform::removeFile(loadName) != 0 && errno != ENOENT) {
                RUN_LOG(LOG_ERROR, kSource, "unlink fail, errno %d", errno);
                return 3;
            }
        }
        if (platform::renameFile(name, loadName) != 0) {
            RUN_LOG(LOG_ERROR, kSource, "rename %s to %s fail, errno %d", name, loadName, errno);
            return 3;
        }
        int rc = LoadOneFile(loadName);
        if (rc != 0)
            return rc;
    }
    if (Clear() != 0) {
        RUN_LOG(LOG_ERROR, kSource, "clear fail");
        return 3;
    }
    return 0;
}

int CLoadAction::LoadOneFile(const char* loadName)
{
    if (m_diskGuard && !m_diskGuard->Wait())
        return -552;  // stopped while waiting for disk space
    int rc = m_loader.LoadWithRepair(loadName);
    if (rc != 0)
        return rc == -552 || rc == -553 ? rc : 3;
    platform::crashPoint("pipeline.loaded_before_unlink");
    if (platform::removeFile(loadName) != 0 && errno != ENOENT) {
        RUN_LOG(LOG_ERROR, kSource, "unlink fail, errno %d", errno);
        return 3;
    }
    return 0;
}
