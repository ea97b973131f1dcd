/*
 * Builds one device's day of log store files for reader tests and drives the reader over them.
 * sequencedRecord and sequencedBlock make records that carry a sequence number in their third
 * header word. LoaderDay writes data files and read positions under account "acct", device "7".
 * ReaderUnderTest calls readHistory and decodes each buffer it returns into LoaderEntry values, so
 * tests can compare sequences() or numbers() with what was written.
 */
#include "support/bulkfeed/loader_day.h"

#include <gtest/gtest.h>

#include "common/logstore/byte_codec.h"
#include "common/logstore/log_store_access.h"
#include "common/logstore/log_store_format.h"
#include "common/logstore/record_layout.h"
#include "common/logstore/store_paths.h"
#include "common/platform/file.h"
#include "tools/logstore_writer/data_file_writer.h"
#include "tools/logstore_writer/record_factory.h"
#include "tools/logstore_writer/rng.h"

uint32_t LoaderEntry::number() const
{
    // Takes the first payload word; a payload shorter than one word gives 0 rather than a read
    // past its end.
    return payload.size() >= 4 ? decodeU32(payload.data()) : 0;
}

uint32_t LoaderEntry::sequence() const
{
    // Takes the word at byte 8; payloads shorter than 12 bytes give 0.
    return payload.size() >= 12 ? decodeU32(payload.data() + 8) : 0;
}

// A header or payload that runs past length records a test failure and stops decoding, keeping the
// entries decoded before it.
std::vector<LoaderEntry> decodeEntries(const unsigned char* buffer, uint32_t length)
{
    std::vector<LoaderEntry> entries;
    uint32_t pos = 0;
    while (pos < length) {
        EXPECT_LE(pos + 8, length) << "entry header cut short";
        if (pos + 8 > length)
            break;
        LoaderEntry e;
        e.type = decodeU32(buffer + pos);
        uint32_t n = decodeU32(buffer + pos + 4);
        // The sum is widened to 64 bits because in 32 bits it could wrap and pass the check: pos 0
        // with n 0xFFFFFFF8 would sum to 0.
        EXPECT_LE(uint64_t(pos) + 8 + n, length) << "entry payload cut short";
        if (uint64_t(pos) + 8 + n > length)
            break;
        e.payload.assign(reinterpret_cast<const char*>(buffer + pos + 8), n);
        entries.push_back(std::move(e));
        pos += 8 + n;
    }
    return entries;
}

lsw::Record sequencedRecord(char letter, uint32_t sequence)
{
    // The seed comes from both the sequence and the letter, so each record is the same on every
    // run and each letter draws from its own stream.
    lsw::Rng rng(sequence * 7919ull + uint64_t(letter));
    lsw::Record r;
    // Action records of a valid result only, so that every one of them is handed out.
    do {
        // The rng advances on each try, so a retry yields a different record; letters other than
        // 'A' leave the loop after one try.
        r = lsw::makeRecord(letter, sequence, rng, lsw::RecordMix{0, 7}).record;
    } while (letter == 'A' && (r.payload.size() < layout::action::kHeaderSize ||
                               layout::ActionView(layout::PayloadView(r.payload.data(), uint32_t(r.payload.size())))
                                       .netAction() < 2 ||
                               layout::ActionView(layout::PayloadView(r.payload.data(), uint32_t(r.payload.size())))
                                       .netAction() > 4));
    // The sequence is written after the record is made, so it overwrites whatever the factory put
    // in that word; sequence() reads it back.
    encodeU32(r.payload.data() + layout::common::kThirdWord, sequence);
    return r;
}

lsw::BlockSpec sequencedBlock(char letter, uint32_t first, uint32_t count, bool compressed)
{
    lsw::BlockSpec spec;
    spec.blockType = uint32_t(logstore::logTypeIndex(letter));
    spec.compressed = compressed;
    for (uint32_t i = 0; i < count; ++i)
        spec.records.push_back(sequencedRecord(letter, first + i));
    return spec;
}

// m_dir is default-constructed, giving each day its own scratch root.
LoaderDay::LoaderDay(int day) : m_day(day) {}

std::string LoaderDay::deviceDirectory() const
{
    return logstore::deviceDirectory(m_dir.path(), "acct", "7");
}

std::string LoaderDay::dayDirectory() const
{
    return logstore::dayDirectory(m_dir.path(), "acct", "7", m_day);
}

std::string LoaderDay::typeDirectory(char letter) const
{
    return dayDirectory() + "/" + letter;
}

std::string LoaderDay::dataFile(char letter, uint32_t n) const
{
    return logstore::dataFilePath(dayDirectory(), letter, n);
}

std::string LoaderDay::statusFile(char letter) const
{
    return logstore::statusFilePath(dayDirectory(), logstore::kLoaderReader, letter);
}

void LoaderDay::writeData(char letter, uint32_t n, const std::vector<lsw::BlockSpec>& blocks) const
{
    lsw::DataFileWriter writer(dataFile(letter, n));
    // An ASSERT in a void helper returns from this helper only, not from the calling test.
    ASSERT_TRUE(writer.create()) << writer.error();
    for (const auto& block : blocks)
        ASSERT_TRUE(writer.appendBlock(block)) << writer.error();
}

void LoaderDay::appendBlock(char letter, uint32_t n, const lsw::BlockSpec& block) const
{
    lsw::DataFileWriter writer(dataFile(letter, n));
    // Opens the existing data file without create(), so the block goes after those already
    // written.
    ASSERT_TRUE(writer.appendBlock(block)) << writer.error();
}

void LoaderDay::appendBytes(char letter, uint32_t n, const std::string& bytes) const
{
    lsw::DataFileWriter writer(dataFile(letter, n));
    ASSERT_TRUE(writer.appendBytes(bytes)) << writer.error();
}

void LoaderDay::saveStatus(char letter, const FileStatus& status) const
{
    // The read_status directory must exist before the status file can be saved; ::saveStatus names
    // the global function, which this member of the same name would otherwise hide.
    ASSERT_EQ(createReadStatusIfNotExist(dayDirectory().c_str()), 0);
    ASSERT_EQ(::saveStatus(statusFile(letter).c_str(), status), 0);
}

bool LoaderDay::readStatus(char letter, FileStatus& status) const
{
    // A missing status file gives false without calling readFileStatus.
    return platform::fileExists(statusFile(letter)) && readFileStatus(statusFile(letter).c_str(), status) == 0;
}

ReaderUnderTest::ReaderUnderTest()
    : m_compressed(logstore::kMaxBlockSize), m_raw(logstore::kMaxBlockSize), m_out(logstore::kMaxBlockSize)
{
    // Every buffer is kMaxBlockSize bytes, so the largest block fits whether it is compressed or
    // not.
    m_reader.setBuffers(m_compressed.data(), m_raw.data(), logstore::kMaxBlockSize);
}

int ReaderUnderTest::read()
{
    uint32_t length = 0;
    int rc = m_reader.readHistory(m_out.data(), &length);
    // Entries accumulate across calls, while m_lastLength keeps only the length of the latest
    // buffer.
    m_lastLength = length;
    std::vector<LoaderEntry> got = decodeEntries(m_out.data(), length);
    m_entries.insert(m_entries.end(), got.begin(), got.end());
    return rc;
}

int ReaderUnderTest::drain(int maxCalls)
{
    // Stops at the first nonzero return code and returns it; maxCalls bounds a reader that never
    // reports an end.
    for (int i = 0; i < maxCalls; ++i) {
        int rc = read();
        if (rc != 0)
            return rc;
    }
    ADD_FAILURE() << "readHistory kept returning 0";
    return -1;
}

std::vector<uint32_t> ReaderUnderTest::sequences() const
{
    std::vector<uint32_t> out;
    // Gives one value per entry, in the order the entries were read.
    for (const auto& e : m_entries)
        out.push_back(e.sequence());
    return out;
}

std::vector<uint32_t> ReaderUnderTest::numbers() const
{
    std::vector<uint32_t> out;
    for (const auto& e : m_entries)
        out.push_back(e.number());
    return out;
}
