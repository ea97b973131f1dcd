// The bulk loader's rows: the records of a decoded block (as the reader hands them out: u32
// type, u32 length, payload) written as load-file rows of every table, with escaping, cut rows
// and the five-minute slot. The input is a decoded block body; the reader it came from is chosen
// by the input's length. Load files go to the process's scratch directory.
#include <cstdint>
#include <string>

#include "bulkfeed/rows/anaylz_to_file.h"
#include "common/logstore/byte_codec.h"
#include "common/logstore/log_block_reader.h"
#include "fuzz/support/fuzz_runtime.h"
#include "fuzz/support/fuzz_scratch.h"

namespace {

// The pipeline's part: nothing to load into, every flush only clears the files.
class RowsOnly : public AnaylzToFile {
public:
    explicit RowsOnly(const LoadFileSettings& settings) : AnaylzToFile(settings) {}
    int ForceSaveStatus(int) override { return 0; }
    int StrategicSaveStatus() override { return 0; }
    int ForceLoadFiles() override { return Clear() == 0 ? 0 : 3; }
    bool NeedForceLoad() override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = fuzz::prepare();
    (void)ready;
    if (size > logstore::kMaxBlockSize)
        return 0;
    static RowsOnly& formatter = *[] {
        LoadFileSettings settings;
        settings.pathApply = true;
        settings.memDiskPath = fuzz::scratchDirectory();
        return new RowsOnly(settings);  // lives as long as the process
    }();
    // Entries as the reader hands them out.
    std::string entries;
    uint32_t position = 0;
    RecordFrame frame;
    while (frameAt(data, uint32_t(size), position, frame) == FrameStatus::Ok) {
        appendU32(entries, frame.header.type);
        appendU32(entries, frame.header.length);
        entries.append(reinterpret_cast<const char*>(frame.payload), frame.header.length);
        position = frame.next;
    }
    formatter.m_curDate = 20120330;
    int rc = formatter.ParseBinLogs(int(size % 7), entries.data(), uint32_t(entries.size()));
    FUZZ_CHECK(rc == 0 || rc == 3);
    FUZZ_CHECK(formatter.Clear() == 0);
    return 0;
}
