// bench_read_format: the bulk loader's read-and-format path alone, on one core. For every day of
// every device of a log store it opens the seven type readers as the loader does, reads every
// block (files opened read-only, blocks decompressed, record CRCs checked, records numbered) and
// turns every record into its rows in the load files, which are flushed by the loader's own rule
// and then removed instead of loaded. No database, no read position is saved.
//
// Prints: records N rows_bytes N record_bytes N file_bytes N seconds S
//   record_bytes: the records as the reader hands them out (8-byte entry header and payload),
//   file_bytes: the data files as stored (compressed blocks included).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bulkfeed/reader/loader_reader.h"
#include "bulkfeed/rows/anaylz_to_file.h"
#include "bulkfeed/rows/load_file_name.h"
#include "bulkfeed/rows/load_flush_rule.h"
#include "common/logstore/byte_codec.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kBufferSize = 2u << 20;

// The formatter with the loader's flush rule; a flush removes the load files.
class DiscardingFormatter : public AnaylzToFile {
public:
    explicit DiscardingFormatter(const LoadFileSettings& settings) : AnaylzToFile(settings), m_rule(Settings()) {}

    int ForceSaveStatus(int) override { return 0; }
    int StrategicSaveStatus() override { return 0; }
    bool NeedForceLoad() override { return m_rule.NeedForceLoad(m_fileInfo.totalfilesize, m_fileInfo.firstWriteTime); }
    int ForceLoadFiles() override
    {
        m_rowBytes += m_fileInfo.totalfilesize;
        std::vector<std::string> names;
        for (int t = 0; t < TABLE_MAX; ++t) {
            char name[platform::kPathBufferSize];
            if (m_fileInfo.items[t].opened && formatLoadFileName(name, Settings(), kTableLetters[t], m_curDate))
                names.push_back(name);
        }
        int rc = Clear();
        for (const std::string& name : names)
            std::remove(name.c_str());
        return rc == 0 ? 0 : 3;
    }
    uint64_t rowBytes() const { return m_rowBytes; }

private:
    CLoadFlushRule m_rule;
    uint64_t m_rowBytes = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: bench_read_format LOG_DATA_DIR TMP_DIR\n"
                        "reads and formats every record of the store; load files go to TMP_DIR/log_data/tmp\n"
                        "and are removed\n");
        return 2;
    }
    const std::string logData = argv[1];
    installRunLog(new CRealTimeLog(argv[2], "log", "readformat"));

    // The loader's default settings: load files of up to 20 MiB in TMP_DIR/log_data/tmp.
    LoadFileSettings settings;
    settings.sqlPath = argv[2];
    fs::create_directories(settings.sqlPath + "/log_data/tmp");
    DiscardingFormatter formatter(settings);
    std::unique_ptr<unsigned char[]> compressed(new unsigned char[kBufferSize]);
    std::unique_ptr<unsigned char[]> raw(new unsigned char[kBufferSize]);
    std::unique_ptr<unsigned char[]> output(new unsigned char[kBufferSize]);

    std::vector<fs::path> days;
    for (const auto& account : fs::directory_iterator(logData))
        for (const auto& device : fs::directory_iterator(account.path()))
            if (device.path().filename().string().rfind("devid_", 0) == 0)
                for (const auto& day : fs::directory_iterator(device.path()))
                    if (day.path().filename().string().size() == 8)
                        days.push_back(day.path());

    uint64_t records = 0, recordBytes = 0, fileBytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const fs::path& day : days) {
        formatter.m_curDate = std::atoi(day.filename().c_str());
        for (int type = 0; type < kReaderTypeCount; ++type) {
            const fs::path typeDirectory = day / std::string(1, kReaderTypeLetters[type]);
            LoaderReader reader;
            reader.setBuffers(compressed.get(), raw.get(), kBufferSize);
            if (reader.open(typeDirectory.c_str()) != 0)
                continue;
            formatter.m_processedIds[type] = reader.processedId();
            for (;;) {
                uint32_t length = 0;
                const int rc = reader.readHistory(output.get(), &length);
                if (rc == 3) {
                    fprintf(stderr, "bench_read_format: reading %s failed\n", typeDirectory.c_str());
                    return 1;
                }
                for (uint32_t at = 0; at + LoaderReader::kEntryHeaderSize <= length;) {
                    const uint32_t payload = decodeU32(output.get() + at + 4);
                    at += LoaderReader::kEntryHeaderSize + payload;
                    recordBytes += LoaderReader::kEntryHeaderSize + payload;
                    ++records;
                }
                if (length != 0 &&
                    formatter.ParseBinLogs(type, reinterpret_cast<const char*>(output.get()), length) != 0) {
                    fprintf(stderr, "bench_read_format: formatting %s failed\n", typeDirectory.c_str());
                    return 1;
                }
                if (rc == 2)
                    break;
            }
            reader.close();
        }
        if (formatter.ForceLoadFiles() != 0)
            return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const fs::path& day : days)
        for (const auto& entry : fs::recursive_directory_iterator(day))
            if (entry.is_regular_file() && entry.path().extension() == ".dat")
                fileBytes += entry.file_size();
    printf("records %llu rows_bytes %llu record_bytes %llu file_bytes %llu seconds %.3f\n",
           static_cast<unsigned long long>(records), static_cast<unsigned long long>(formatter.rowBytes()),
           static_cast<unsigned long long>(recordBytes), static_cast<unsigned long long>(fileBytes), seconds);
    return 0;
}
