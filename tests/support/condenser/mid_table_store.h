#pragma once
// One device directory of a scratch log store for the summary builder's reader and day walkers,
// written with the store writer library: data files of chosen blocks, file ages, and
// "midtable" read-status files.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/logstore/byte_codec.h"
#include "common/logstore/file_status.h"
#include "common/logstore/log_store_access.h"
#include "common/logstore/log_store_format.h"
#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "support/scratch_dir.h"
#include "tools/logstore_writer/data_file_writer.h"
#include "tools/logstore_writer/record_factory.h"
#include "tools/logstore_writer/rng.h"

// Records as the reader hands them on: each one's 4-byte length, then its payload.
inline std::string lengthPrefixed(const std::vector<lsw::Record>& records)
{
    std::string out;
    for (const lsw::Record& r : records) {
        char length[4];
        encodeU32(length, uint32_t(r.payload.size()));
        out.append(length, 4);
        out += r.payload;
    }
    return out;
}

class MidtableStore {
public:
    // Age given to finished files: well past the longest maxFileLife.
    static constexpr time_t kOld = 1000;

    MidtableStore() : MidtableStore(std::make_shared<ScratchDir>(), "7") {}
    // Another device directory, devid_<deviceId>, beside this one in the same database directory.
    MidtableStore sibling(const std::string& deviceId) const { return MidtableStore(m_dir, deviceId); }

    // The log-data directory, which holds the database directory "db1" of the device.
    std::string logDataDirectory() const { return m_dir->path() + "/"; }
    std::string databaseDirectory() const { return m_dir->path() + "/db1"; }

    const std::string& device() const { return m_device; }
    std::string dayDirectory(int day) const { return m_device + "/" + std::to_string(day); }
    std::string dataFile(int day, char type, uint32_t n) const
    {
        return dayDirectory(day) + "/" + type + "/" + std::to_string(n / 100) + "/" + std::to_string(n) + ".dat";
    }
    std::string statusFile(int day, char type) const
    {
        return dayDirectory(day) + "/read_status/midtable_" + type;
    }

    // Blocks of realistic records of log type `type`; every second block compressed.
    static std::vector<lsw::BlockSpec> makeBlocks(char type, size_t blocks, size_t recordsPerBlock, uint64_t seed)
    {
        lsw::Rng rng(seed);
        std::vector<lsw::BlockSpec> specs(blocks);
        uint32_t number = 0;
        for (size_t b = 0; b < blocks; ++b) {
            specs[b].blockType = uint32_t(logstore::logTypeIndex(type));
            specs[b].compressed = b % 2 == 1;
            for (size_t i = 0; i < recordsPerBlock; ++i)
                specs[b].records.push_back(lsw::makeRecord(type, number++, rng).record);
        }
        return specs;
    }

    // Writes data file n with these blocks and makes it `age` seconds old.
    void writeData(int day, char type, uint32_t n, const std::vector<lsw::BlockSpec>& blocks, time_t age = kOld)
    {
        lsw::DataFileWriter writer(dataFile(day, type, n));
        ASSERT_TRUE(writer.create()) << writer.error();
        for (const lsw::BlockSpec& block : blocks)
            ASSERT_TRUE(writer.appendBlock(block)) << writer.error();
        setAge(day, type, n, age);
    }
    // A file of one small block.
    void writeData(int day, char type, uint32_t n, time_t age = kOld)
    {
        writeData(day, type, n, makeBlocks(type, 1, 3, n + 1), age);
    }

    void setAge(int day, char type, uint32_t n, time_t age)
    {
        ASSERT_TRUE(platform::setModificationTime(dataFile(day, type, n), time(nullptr) - age));
    }

    void writeStatus(int day, char type, uint32_t fileId)
    {
        ASSERT_EQ(createReadStatusIfNotExist(dayDirectory(day).c_str()), 0);
        FileStatus status{fileId, 0, 0};
        ASSERT_EQ(saveStatus(statusFile(day, type).c_str(), status), 0);
    }
    // A status file whose CRC does not match its fields.
    void writeBrokenStatus(int day, char type)
    {
        std::string bytes(logstore::kStatusFileSize, '\0');
        encodeU32(bytes.data(), 0x12345678);
        encodeU32(bytes.data() + 4, 5);
        writeFile(statusFile(day, type), bytes);
    }
    // The saved file id, or -1 when there is no valid status file.
    int savedFileId(int day, char type) const
    {
        FileStatus status;
        if (readFileStatus(statusFile(day, type).c_str(), status) != 0)
            return -1;
        EXPECT_EQ(status.offset, 0u);
        EXPECT_EQ(status.recordid, 0u);
        return int(status.fileid);
    }

private:
    MidtableStore(std::shared_ptr<ScratchDir> dir, const std::string& deviceId)
        : m_dir(std::move(dir)), m_device(m_dir->path() + "/db1/devid_" + deviceId)
    {
        platform::makeDirectories(m_device);
    }

    std::shared_ptr<ScratchDir> m_dir;
    std::string m_device;
};
