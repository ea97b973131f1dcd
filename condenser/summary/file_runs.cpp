// Runs of files: ready data files of one device, day and type that follow the file in hand and
// still need the same kinds share its memory tables, its conversions and their transactions,
// while each keeps its own bookkeeping row. Creating and dropping a memory table and
// converting it cost the same for a file of a hundred records as for one of a hundred
// thousand; a backlog of small files pays them once per run instead of once per file.
//
// A run is recorded as one: each kind's transaction records every file of the run with the
// conversion, and the read status moves to the run's last file only after all kinds. A crash
// leaves either none of the run's files recorded for a kind (its memory table, named after the
// first file, is dropped when that file is taken up again) or all of them.
#include "common/platform/clock.h"
#include "common/runtime/run_log.h"
#include "common/runtime/running_flag.h"
#include "condenser/mid_table.h"

std::vector<int> CMidTable::RunFiles() const
{
    if (m_runFiles.empty() || m_runFiles.front() != m_curFileId)
        return {m_curFileId};
    return m_runFiles;
}

void CMidTable::ListFollowers()
{
    m_followers.clear();
    if (m_memTableNames.empty())
        return;
    std::string needed;
    for (const auto& name : m_memTableNames)
        needed += name.back();
    const char type = m_curReader->Type();
    const std::string kinds = type == 'A' ? "AU" : std::string(1, type);
    const int day = m_curReader->Day();
    const time_t now = platform::now();
    for (int n = m_curFileId + 1; n > m_curFileId && m_followers.size() + 1 < kMaxRunFiles; ++n) {
        time_t mtime = 0;
        if (m_curReader->FileExists(n) != 0 || m_curReader->GetLastModifiedTime(n, mtime) != 0 ||
            !m_curReader->IsFileReady(n, mtime, now) || m_curReader->CheckOpenable(n, true) != 0)
            return;
        std::string listed;
        for (char kind : kinds) {
            const int converted = IsFileConverted(day, n, kind, m_curDevId.c_str());
            if (converted < 0)
                return;
            if (converted == 0)
                listed += kind;
        }
        if (listed != needed)
            return;
        // What an interrupted run of its own left behind goes now, as when it is taken up alone.
        for (char kind : kinds) {
            const std::string name = MemTableNameOf(n, kind);
            if (TableExists(name) && ExecuteFormatted("drop table %s", name.c_str()) != 0)
                return;
        }
        m_followers.push_back(n);
    }
}

bool CMidTable::FoldFollowers(uint64_t runBytes)
{
    for (int follower : m_followers) {
        if (!isRunning())
            return false;
        if (m_curReader->OpenFile(follower) != 0) {
            // A rejected header or a failed open: the file is taken up on its own.
            m_curReader->CloseFile();
            break;
        }
        uint32_t bytes = 0;
        const int rc = m_curReader->ReadRecords(m_recordBuffer, bytes);
        const bool whole = rc == logstore::kEndOfData || (rc == 0 && m_curReader->AtEndOfFile());
        if (!whole || runBytes + bytes > m_runByteLimit) {
            m_curReader->CloseFile();
            break;
        }
        TRACE_LOG("Midtable", "fileid(%d) joins the memory tables of fileid(%d)", follower, m_curFileId);
        TRACE_LOG("Midtable", "read %u bytes ok", bytes);
        int records = 0;
        const bool folded = FoldRecords(bytes, records);
        m_curReader->CloseFile();
        if (!folded)
            return false;
        TRACE_LOG("Midtable", "finished %d records", records);
        runBytes += bytes;
        m_runFiles.push_back(follower);
    }
    return true;
}
