/*
 * Test double for the load-file formatter that turns its save and flush hooks into records a test
 * can inspect. The constructor fixes the load-file directory and the date, so load file names can
 * be predicted. closeAndRead closes every table slot and reads each opened file back by table
 * letter, and rowsOf and ForceLoadFiles split that text into rows. ForceLoadFiles appends the rows
 * to loaded and deletes the files. ForceSaveStatus records each reader's processed id next to the
 * number of rows loaded at that moment, so save order can be checked against load order; each hook
 * first appends its own name to calls.
 */
#include "support/bulkfeed/recording_formatter.h"

#include <filesystem>
#include <sstream>

#include "bulkfeed/rows/load_file_name.h"
#include "common/platform/path.h"

RecordingFormatter::RecordingFormatter(const ScratchDir& scratch, LoadFileSettings settings)
    : AnaylzToFile(settings), m_ruleSettings(settings), m_rule(m_ruleSettings)
{
    // Only an empty sqlPath is replaced with the scratch directory, so a path passed in by the
    // test is kept.
    if (Settings().sqlPath.empty()) {
        LoadFileSettings s = Settings();
        s.sqlPath = scratch.path();
        SetLoadFileSettings(s);
    }
    // The directory is created up front, so load files can be placed there; pathApply selects the
    // memory-disk path instead of sqlPath/log_data/tmp.
    std::filesystem::create_directories(Settings().pathApply ? Settings().memDiskPath
                                                               : Settings().sqlPath + "/log_data/tmp");
    m_curDate = kDate;
}

std::string RecordingFormatter::loadFileName(char letter) const
{
    char name[platform::kPathBufferSize];
    // An empty name is returned when formatLoadFileName reports failure.
    return formatLoadFileName(name, Settings(), letter, m_curDate) ? std::string(name) : std::string();
}

std::map<char, std::string> RecordingFormatter::closeAndRead()
{
    std::map<char, std::string> files;
    for (int t = 0; t < TABLE_MAX; ++t) {
        LoadFileSlot& slot = m_fileInfo.items[t];
        if (slot.file) {
            std::fclose(slot.file);
            slot.file = nullptr;
        }
        // opened is checked apart from file, so a table whose handle was already closed is still
        // read back.
        if (slot.opened)
            files[kTableLetters[t]] = readFile(loadFileName(kTableLetters[t]));
    }
    return files;
}

std::vector<std::string> RecordingFormatter::rowsOf(char letter)
{
    std::map<char, std::string> files = closeAndRead();
    std::vector<std::string> rows;
    std::istringstream in(files[letter]);
    std::string row;
    while (std::getline(in, row))
        rows.push_back(row);
    return rows;
}

int RecordingFormatter::ForceSaveStatus(int readerType)
{
    calls.push_back("ForceSaveStatus");
    // A nonzero forceSaveResult is returned without recording a save, which imitates a failed
    // save.
    if (forceSaveResult != 0)
        return forceSaveResult;
    saves.push_back({readerType, m_processedIds[readerType], loaded.size()});
    return 0;
}

int RecordingFormatter::StrategicSaveStatus()
{
    calls.push_back("StrategicSaveStatus");
    return m_rule.StrategicSaveStatus([this](int type) { return ForceSaveStatus(type); });
}

int RecordingFormatter::ForceLoadFiles()
{
    calls.push_back("ForceLoadFiles");
    if (forceLoadResult != 0)
        return forceLoadResult;
    for (const auto& [letter, bytes] : closeAndRead()) {
        std::istringstream in(bytes);
        std::string row;
        while (std::getline(in, row))
            loaded.push_back({letter, row});
        std::filesystem::remove(loadFileName(letter));
    }
    // A failing Clear is reported as 3.
    return Clear() == 0 ? 0 : 3;
}

bool RecordingFormatter::NeedForceLoad()
{
    calls.push_back("NeedForceLoad");
    // A flushDue set by the test overrides the real rule, which otherwise decides from the total
    // load-file size and the time of the first write.
    if (flushDue)
        return flushDue();
    return m_rule.NeedForceLoad(m_fileInfo.totalfilesize, m_fileInfo.firstWriteTime);
}

std::vector<std::string> columnsOf(const std::string& row)
{
    std::vector<std::string> columns;
    size_t start = 0;
    for (;;) {
        size_t tab = row.find('\t', start);
        columns.push_back(row.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return columns;
        start = tab + 1;
    }
}
