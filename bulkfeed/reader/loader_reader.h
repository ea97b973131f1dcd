#pragma once
// LoaderReader: the bulk loader's reader of one log type of one day. It resumes at the position
// saved in the type's "loader" read-status file, hands out the records of the following blocks
// one decoded block per call, numbers them, and saves its position only when the caller reports
// which records have reached the database.
//
// Results: 0 done, 2 nothing more to read for now, 3 failed (already logged). Every message
// carries the source name "loaderreader".
//
// The writer appends to the newest file while we read. A file is measured when it is opened and
// again whenever the reader reaches the measured end; the reader moves on to file n + 1 only
// after it has seen that n + 1 exists and then found file n no longer growing, so blocks the
// writer appended to n just before it started n + 1 are never passed over. A file that exists
// but cannot be opened yet, or whose header is not complete yet, is waited for, never skipped;
// only a file with a complete but wrong header, or the rest of a file after a damaged block, is
// skipped, and only once a later file exists.
#include <cstdint>
#include <string>

#include "common/logstore/file_status.h"
#include "common/logstore/log_store_format.h"

class LoaderReader {
public:
    // Record types whose record number is written over the first payload word: 1 to 15 but 5,
    // 12 and 13. Others are counted and handed out unchanged.
    static bool isNumberedType(uint32_t recordType);
    // Bytes of an output entry in front of the payload: record type and payload length.
    static constexpr uint32_t kEntryHeaderSize = 8;

    LoaderReader() = default;
    ~LoaderReader();
    LoaderReader(const LoaderReader&) = delete;
    LoaderReader& operator=(const LoaderReader&) = delete;

    // The two block buffers (compressed body, decoded body) of size bytes each, lent by the
    // owner and shared by all its readers; also the capacity of readHistory's output buffer.
    void setBuffers(unsigned char* compressed, unsigned char* raw, uint32_t size);

    // Opens "<day>/<type letter>" at its saved position (file 0, offset 28, record 0 without a
    // readable status file). 2 when the day or the type's file is not there yet (the reader
    // stays closed). processedId() is then the record number the type starts from.
    int open(const char* typeDirectory);

    // Fills buffer (the lent size, cleared first) with the records of at most one block as
    // entries: u32 record type, u32 length, payload. 0 with the entries (length may be 0 when
    // every record was skipped); 2 when the type has no more data now (length bytes, possibly
    // 0, are its last records); 3 on failure.
    int readHistory(unsigned char* buffer, uint32_t* length);

    // Saves the position that processedId (the number of the last record that reached the
    // database) makes safe: the committed one when processedId is its record count, else the
    // one before it. Never saves a position beyond processedId. 0 or 3.
    int saveReadStatus(uint32_t processedId);

    // Closes the data file; the next open starts again from the status file. 0 or 3.
    int close();

    // 1 when the type has more data in this day than has been read, 0 when not, -1 or
    // kPathTooLong on failure.
    int dateHaveMoreData();

    // Back to the first record of the day (file 0, offset 28, record 0), forgetting the saved
    // count and processed id; used after the type's status file was deleted. The open file is
    // closed; the next readHistory opens file 0.
    void resetFileStatus();

    const FileStatus& committed() const { return m_status; }
    const FileStatus& previous() const { return m_previous; }
    const FileStatus& readPosition() const { return m_tmpFs; }
    uint32_t processedId() const { return m_processedId; }
    uint32_t lastSavedRecordId() const { return m_lastSavedRecordId; }
    // errno of the most recent failed file operation; cleared by every readHistory.
    int lastError() const { return m_lastError; }
    const std::string& path() const { return m_path; }
    char typeLetter() const { return m_type; }
    bool isFileOpen() const { return m_fp != nullptr; }
    uint64_t currentFileSize() const { return m_curFileSize; }
    // The open file's header tag (at most 7 characters).
    const char* tag() const { return m_tag; }

private:
    // What one step of reading found.
    enum Step {
        kStepDone,     // a block was used up or the output is full
        kStepNotYet,   // the measured end of the file: nothing whole to read beyond it
        kStepDamaged,  // a damaged block or record: the rest of the file cannot be read
        kStepFailed,   // a failed file operation (logged)
    };

    int openFile();
    int jumpToNextFile();
    int setCurrentFileSize();
    Step readHistoryInside(unsigned char* buffer, uint32_t& length);
    Step readBlock();
    // 1 when the block in hand is used up, 0 when the output is full, -1 for a damaged record.
    int fillRecord(unsigned char* buffer, uint32_t& length);
    // 1 when the file after the read position's exists, 0 when not, -1 when its name is too long.
    int nextFileExists();
    int closeFile();
    void dropBlock() { m_blockLength = m_blockPos = 0; }
    bool dayDirectory(char* buf) const;

    FileStatus m_status;    // committed: after the last block whose records were all handed out
    FileStatus m_previous;  // committed before the last commit
    FileStatus m_tmpFs;     // read position: after the last block read, records handed out so far
    FILE* m_fp = nullptr;
    std::string m_path;     // "<day>/<type letter>"
    char m_type = 0;
    unsigned char* m_compressed = nullptr;
    unsigned char* m_raw = nullptr;
    uint32_t m_bufferSize = 0;
    bool m_restSkipped = false;  // the open file showed damage: only a next file is read
    uint32_t m_blockPos = 0;     // next record in the decoded block
    uint32_t m_blockLength = 0;  // decoded bytes in hand (0: no block)
    char m_tag[logstore::kFileTagSize] = {};
    uint64_t m_curFileSize = 0;  // size of the open file when last measured; no read goes beyond
    int m_lastError = 0;
    uint32_t m_lastSavedRecordId = 0;
    uint32_t m_processedId = 0;
};
