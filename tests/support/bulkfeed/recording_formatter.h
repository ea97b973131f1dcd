#pragma once
// A stand-in for the loader's pipeline around the formatter: the flush loads every open load
// file into a list of rows (the "database"), the strategic save records each reader's processed
// id together with how many rows were loaded by then, and every call is recorded in order. The
// flush test is the real flush rule unless a test steers it.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bulkfeed/rows/anaylz_to_file.h"
#include "bulkfeed/rows/load_flush_rule.h"
#include "support/scratch_dir.h"

struct LoadedRow {
    char table = 0;
    std::string text;  // without its newline
};

struct SavedPosition {
    int readerType = 0;
    uint32_t processedId = 0;
    size_t rowsLoaded = 0;  // rows in the database when the position was saved
};

class RecordingFormatter : public AnaylzToFile {
public:
    static constexpr int32_t kDate = 20101015;

    // Load files under scratch/log_data/tmp.
    explicit RecordingFormatter(const ScratchDir& scratch, LoadFileSettings settings = LoadFileSettings());

    // Steering: the flush test (the real rule when unset) and the results handed back.
    std::function<bool()> flushDue;
    int forceLoadResult = 0;
    int forceSaveResult = 0;

    std::vector<LoadedRow> loaded;
    std::vector<SavedPosition> saves;
    std::vector<std::string> calls;  // "NeedForceLoad", "ForceLoadFiles", "StrategicSaveStatus", "ForceSaveStatus"

    CLoadFlushRule& rule() { return m_rule; }
    const LoadFileInfo& fileInfo() const { return m_fileInfo; }
    std::string loadFileName(char letter) const;

    // Closes the load files and returns their contents by table letter (files left in place).
    std::map<char, std::string> closeAndRead();
    // The rows of one table, in order, each without its newline.
    std::vector<std::string> rowsOf(char letter);

    int ForceSaveStatus(int readerType) override;
    int StrategicSaveStatus() override;
    int ForceLoadFiles() override;
    bool NeedForceLoad() override;

private:
    LoadFileSettings m_ruleSettings;
    CLoadFlushRule m_rule;
};

// Splits a row (without its newline) at its tabs.
std::vector<std::string> columnsOf(const std::string& row);
