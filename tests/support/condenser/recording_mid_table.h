#pragma once
// A CMidTable whose per-file step records which file the day walkers handed it, can read the
// file through the reader as the real pipeline does (open, read records until the end, close,
// save the position), and can fail chosen files once.
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/logstore/byte_codec.h"
#include "condenser/mid_table.h"
#include "condenser/mid_table_reader.h"

struct FileVisit {
    std::string devicePath;
    int day = 0;
    char type = 0;
    int fileId = -1;

    bool operator==(const FileVisit&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const FileVisit& v)
{
    return out << "{" << v.devicePath << ", " << v.day << ", " << v.type << ", " << v.fileId << "}";
}

class RecordingMidTable : public CMidTable {
public:
    // Read each file through the reader before saving its position.
    bool readThrough = false;
    // (type, file id) pairs whose per-file step fails the first time.
    std::set<std::pair<char, int>> failOnce;

    std::vector<FileVisit> visits;
    // Per visit when reading through: records and length-prefixed bytes handed over.
    std::vector<uint64_t> recordCounts;
    std::vector<uint64_t> byteCounts;

    void setDevice(const std::string& path, const std::string& id)
    {
        m_curDevPath = path;
        m_curDevId = id;
    }
    // The day the device works on, 0 when it has none.
    int currentDay(const std::string& path) const
    {
        auto found = m_curDays.find(path);
        return found == m_curDays.end() ? 0 : found->second;
    }
    void setCurrentDay(const std::string& path, int day) { m_curDays[path] = day; }
    // One database directory of a cycle: its devices, each on its current day or in a full pass.
    bool runDatabase(const std::string& dbPath) { return MakeMidTableForDb(dbPath); }
    // Whole cycles over the databases of dbinfoPath, found in logDataDirectory.
    void useDatabases(const std::string& dbinfoPath, const std::string& logDataDirectory)
    {
        m_strDbinfoPath = dbinfoPath;
        m_logDataDir = logDataDirectory;
    }
    bool runCycle() { return MakeMidTableForAllDbs(); }
    // When the device's last full pass finished; 0 when its next cycle makes one.
    int32_t lastFullCheck(const std::string& path) const
    {
        auto found = m_lastFullChecks.find(path);
        return found == m_lastFullChecks.end() ? 0 : found->second;
    }
    void setLastFullCheck(const std::string& path, int32_t when) { m_lastFullChecks[path] = when; }
    bool hasLentBuffers() const { return m_compressBuffer != nullptr && m_rawBuffer != nullptr; }

protected:
    bool MakeMidTableForFile() override
    {
        CMidtableReader* reader = m_curReader;
        visits.push_back({m_curDevPath, reader->Day(), reader->Type(), m_curFileId});
        if (readThrough && !readFile(reader))
            return false;
        if (failOnce.erase({reader->Type(), m_curFileId}))
            return false;
        return reader->SavePos(m_curFileId) == 0;
    }

private:
    bool readFile(CMidtableReader* reader)
    {
        if (m_records.empty())
            m_records.resize(CMidtableReader::kRecordBufferSize);
        uint64_t records = 0;
        uint64_t bytes = 0;
        int rc = reader->OpenFile(m_curFileId);
        if (rc == logstore::kEndOfData) {  // rejected header: skipped, counts as done
            reader->CloseFile();
        } else if (rc != 0) {
            return false;
        } else {
            // As the per-file step: a read that brings nothing without reaching the end fails
            // the file.
            uint32_t got = 0;
            do {
                rc = reader->ReadRecords(m_records.data(), got);
                for (uint32_t pos = 0; pos < got; pos += 4 + decodeU32(m_records.data() + pos))
                    ++records;
                bytes += got;
            } while (rc == 0 && got > 0);
            reader->CloseFile();
        }
        recordCounts.push_back(records);
        byteCounts.push_back(bytes);
        return rc == logstore::kEndOfData;
    }

    std::vector<unsigned char> m_records;
};
