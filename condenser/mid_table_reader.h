#pragma once
// One reader per device directory and log type (A, F or T). It knows the data files of the day it
// is on, remembers in the "midtable" read-status file which file was summarised last, and reads a
// whole data file, block by block, into the record buffer as length-prefixed records.
//
// The summary builder works in whole files: a file is taken up only when it is finished, so the
// status keeps only the file id (offset and record id stay 0). Results are 0 or codes of
// result_codes.h.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "common/logstore/log_store_format.h"
#include "common/logstore/result_codes.h"

class CMidtableReader {
public:
    // Capacity of the record buffer handed to ReadRecords.
    static constexpr uint32_t kRecordBufferSize = 33554432;

    // Both buffers (of maxBlockSize bytes) are lent by the owner, or both null: Init allocates them.
    CMidtableReader(std::string devicePath, char type, unsigned char* compressedBuffer, unsigned char* rawBuffer);
    ~CMidtableReader();
    CMidtableReader(const CMidtableReader&) = delete;
    CMidtableReader& operator=(const CMidtableReader&) = delete;

    // 0, kInvalidArgument when exactly one buffer was lent, kNoMemory.
    int Init();

    // Puts the reader on day (yyyymmdd). A different day closes the file and forgets the cached
    // position, so the next GetLastFileId reads that day's status file.
    void SwitchDay(int day);

    // 0 when data file n of the reader's day and type exists, kEndOfData when not.
    int FileExists(int n);
    // The last summarised file: the cached one, else the status file's; -1 when nothing was
    // summarised yet or the status file is broken. 0 unless the path does not fit.
    int GetLastFileId(int& n);
    int GetLastModifiedTime(int n, time_t& mtime);
    // File n is finished when file n + 1 exists or it has not changed for more than maxFileLife
    // seconds (a modification time in the future is not finished).
    bool IsFileReady(int n, time_t mtime, time_t now);
    // Opens file n for reading and closes it again: 0, or kOpenFailed (logged).
    int CheckOpenable(int n);

    // Opens file n and checks its header: 0, the header check's code (kEndOfData for a rejected
    // header), kOpenFailed, kInvalidArgument, kPathTooLong.
    int OpenFile(int n);
    // Fills buffer (kRecordBufferSize bytes, cleared first) with records of the open file, each
    // as its 4-byte length and payload; bytes is the length used. 0 while more may follow
    // (bytes is then above 0), kEndOfData at the end of the file. Damage is logged and ends the
    // file like its end does; the records before it stay in the buffer. kOpenFailed when no
    // file is open.
    int ReadRecords(unsigned char* buffer, uint32_t& bytes);
    // Closes the data file; the cached position stays.
    void CloseFile();
    // Closes the file and forgets the cached position: the next file is found from the status
    // file again, so a file that failed is retried from its start.
    void CloseReader();
    // Saves file n as the last summarised one (n == -1: the cached position). 0 or the failing code.
    int SavePos(int n);

    const std::string& DevicePath() const { return m_devicePath; }
    char Type() const { return m_type; }
    int Day() const { return m_day; }
    bool IsOpen() const { return m_fp != nullptr; }

    // More than maxFileLife seconds from mtime to now (in 64 bits; a future mtime is never old).
    static bool IsOldEnough(time_t mtime, time_t now, int32_t maxFileLife);

private:
    int ReadBlock();
    void ReportCutTail(uint64_t blockOffset);
    int CopyFrames(unsigned char* buffer, uint32_t& bytes);
    int ReadFailureResult(int rc) const;
    bool DataFilePath(int n, char* buf);
    bool StatusFilePath(char* buf);
    bool DayDirectory(char* buf);
    void ResetPosition();

    std::string m_devicePath;
    char m_type;
    int m_day = 0;
    FILE* m_fp = nullptr;
    unsigned char* m_compressed;
    unsigned char* m_raw;
    bool m_ownsBuffers = false;
    uint32_t m_pos = 0;
    int32_t m_fileId = -1;  // file last opened or saved; -1: read it from the status file
    uint32_t m_offset = 0;
    uint32_t m_recordId = 0;
    BlockHeader m_blockHeader;
};
