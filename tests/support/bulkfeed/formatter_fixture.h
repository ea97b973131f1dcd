#pragma once
// A formatter over a scratch data root, in UTC so that local time texts are known, with a
// captured run log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "support/bulkfeed/entry_block.h"
#include "support/bulkfeed/recording_formatter.h"
#include "support/bulkfeed/sample_records.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"

class FormatterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        formatter = std::make_unique<RecordingFormatter>(scratch);
    }

    // Parses the block as the reader of readerType (0..6, "AFITWSQ") handed it out.
    int parse(const EntryBlock& block, int readerType = 0)
    {
        return formatter->ParseBinLogs(readerType, block.data(), block.size());
    }

    ScratchDir scratch;
    RunLogCapture log;
    std::unique_ptr<RecordingFormatter> formatter;
};
