#pragma once
// One day of one device in a scratch log store, for the bulk loader's reader and walks: data
// files written with the store writer library, records that carry a sequence number of the
// test's own in their third word (the reader writes its count over the first), "loader" status
// files, and a reader with its buffers that is drained and its entries decoded.
#include <cstdint>
#include <string>
#include <vector>

#include "bulkfeed/reader/loader_reader.h"
#include "common/logstore/file_status.h"
#include "support/scratch_dir.h"
#include "tools/logstore_writer/block_encoder.h"

// A record in readHistory's output.
struct LoaderEntry {
    uint32_t type = 0;
    std::string payload;
    uint32_t number() const;    // first payload word (the reader's count for numbered types)
    uint32_t sequence() const;  // third payload word (the test's own sequence number)
};

// Decodes the entries of one output buffer; fails the test on a malformed buffer.
std::vector<LoaderEntry> decodeEntries(const unsigned char* buffer, uint32_t length);

// A record of log type letter whose third word is sequence (device word 7 in the second).
lsw::Record sequencedRecord(char letter, uint32_t sequence);
// count records of log type letter with sequences first, first + 1, ... in one block.
lsw::BlockSpec sequencedBlock(char letter, uint32_t first, uint32_t count, bool compressed = false);

class LoaderDay {
public:
    static constexpr int kDay = 20101015;

    explicit LoaderDay(int day = kDay);
    // Moves to another day of the same device (every path below then names that day).
    void setDay(int day) { m_day = day; }
    int day() const { return m_day; }

    std::string base() const { return m_dir.path(); }
    std::string deviceDirectory() const;
    std::string dayDirectory() const;
    std::string typeDirectory(char letter) const;
    std::string dataFile(char letter, uint32_t n) const;
    std::string statusFile(char letter) const;

    // Creates data file n (header only) and appends the blocks.
    void writeData(char letter, uint32_t n, const std::vector<lsw::BlockSpec>& blocks) const;
    void appendBlock(char letter, uint32_t n, const lsw::BlockSpec& block) const;
    void appendBytes(char letter, uint32_t n, const std::string& bytes) const;
    void saveStatus(char letter, const FileStatus& status) const;
    // The saved status; false when there is none or it cannot be read.
    bool readStatus(char letter, FileStatus& status) const;

private:
    ScratchDir m_dir;
    int m_day;
};

// A LoaderReader with its own two work buffers and output buffer of 2 MiB each.
class ReaderUnderTest {
public:
    ReaderUnderTest();
    LoaderReader& reader() { return m_reader; }
    LoaderReader* operator->() { return &m_reader; }

    // One readHistory call: its result, its entries appended to entries().
    int read();
    // readHistory until it returns something other than 0 (at most maxCalls calls); that result.
    int drain(int maxCalls = 10000);

    std::vector<LoaderEntry>& entries() { return m_entries; }
    // Sequence numbers (third words) of the entries so far.
    std::vector<uint32_t> sequences() const;
    // First words of the entries so far.
    std::vector<uint32_t> numbers() const;
    uint32_t lastLength() const { return m_lastLength; }

private:
    std::vector<unsigned char> m_compressed, m_raw, m_out;
    LoaderReader m_reader;
    std::vector<LoaderEntry> m_entries;
    uint32_t m_lastLength = 0;
};
