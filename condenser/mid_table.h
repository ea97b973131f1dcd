#pragma once
// The summary builder's central object. It walks each device directory of the log store day by
// day, type by type (A, F, T) and file by file, and hands every finished data file to the
// per-file pipeline. Its operations are spread over several sources by topic; this header
// holds the state they share.
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "condenser/midtable_reader.h"

class CMidTable {
public:
    CMidTable();
    virtual ~CMidTable();
    CMidTable(const CMidTable&) = delete;
    CMidTable& operator=(const CMidTable&) = delete;

    // Log types the summary builder reads, in the order it reads them.
    static constexpr const char kMidTypes[] = "AFT";

    // Allocates the two block buffers that every reader borrows. False when an allocation failed
    // (nothing is kept then; readers created meanwhile allocate their own).
    bool AllocBlockBuffers();

    // The reader of (device path, type letter), created on first use and kept for the life of
    // the object; null when it could not be created (logged).
    CMidtableReader* GetReader(const std::string& devicePath, char type);

    // Day walkers for the current device path. Each is true when every file it took up went
    // through the per-file pipeline.
    bool MakeMidTableForDay(int day);
    bool CheckAllDate();
    bool CheckCurrentDay();
    // Moves the current device to the next existing day after its current one, if any.
    void ChangeDay();

protected:
    // The per-file step for m_curReader and m_curFileId. The full pipeline (memory tables,
    // conversion, saving the position) overrides this.
    virtual bool MakeMidTableForFile();

    // Seconds since 1970, taken when a file's readiness is judged.
    virtual time_t Now() const;

    std::string m_curDevId;    // device directory name after the device prefix
    std::string m_curDevPath;  // full path of the device directory in hand
    int32_t m_lastFullCheck = 0;  // time of the last completed pass over all days; 0 at start

    // Key: device path followed by the type letter.
    std::map<std::string, std::unique_ptr<CMidtableReader>> m_readers;
    // Device path -> the day (yyyymmdd) the device is working on.
    std::map<std::string, int> m_curDays;

    CMidtableReader* m_curReader = nullptr;  // the file in hand, set before MakeMidTableForFile
    int m_curFileId = -1;

    // Compressed and raw block buffers of maxBlockSize bytes, lent to every reader.
    unsigned char* m_compressBuffer = nullptr;
    unsigned char* m_rawBuffer = nullptr;

private:
    // Takes up the finished files of one type of the day the reader is on. quiet leaves the
    // failures of the position and time queries unlogged; sawNext is set when a file after the
    // last summarised one exists.
    bool MakeMidTableForType(CMidtableReader* reader, bool quiet, bool& sawNext);
};
