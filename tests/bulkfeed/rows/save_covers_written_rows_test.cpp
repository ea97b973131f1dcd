// A saved read position never covers a row that is not yet in the database. Flushes (and with
// every tenth the save of positions) happen inside the write of a row; the processed id must
// then still name the last record whose rows were all written before the flush, also when the
// flush comes between an action record's A row and its own row, or on a block's last record.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/logstore/record_layout.h"
#include "support/bulkfeed/formatter_fixture.h"

namespace {

using namespace layout;

constexpr int kReaderA = 0, kReaderF = 1;

struct RecordRows {
    uint32_t number;
    std::vector<char> tables;
};

class SaveCoverage : public FormatterTest {
protected:
    // Action records of every kind, contents of varying length, numbered 1..count.
    static EntryBlock actionBlock(uint32_t first, uint32_t count, std::vector<RecordRows>& rows)
    {
        const uint32_t types[] = {kActionM, kActionC, kActionO, kActionP, kActionU};
        const char tables[] = {'M', 'C', 'O', 'P', 'U'};
        EntryBlock block;
        for (uint32_t n = first; n < first + count; ++n) {
            uint32_t kind = n % 5;
            std::string content(7 + (n * 37) % 90, char('a' + n % 26));
            uint32_t contentOffset = types[kind] == kActionM   ? tail_m::kContent
                                     : types[kind] == kActionC ? tail_c::kContent
                                     : types[kind] == kActionO ? tail_o::kContent
                                                               : tail_pu::kContent;
            block.add(types[kind], samplePayload(types[kind], n, {{contentOffset, content}}));
            rows.push_back({n, {'A', tables[kind]}});
        }
        return block;
    }

    // Every save names a record whose rows, and those of all records before it, were loaded
    // by the time of the save. Answers how many saves fell between an A row and its own row.
    static int checkSaves(const RecordingFormatter& f, int readerType, const std::vector<RecordRows>& rows)
    {
        int betweenRows = 0;
        for (const SavedPosition& save : f.saves) {
            if (save.readerType != readerType)
                continue;
            std::set<std::pair<char, uint32_t>> loaded;
            for (size_t i = 0; i < save.rowsLoaded; ++i)
                loaded.insert({f.loaded[i].table, uint32_t(std::stoul(columnsOf(f.loaded[i].text)[1]))});
            for (const RecordRows& record : rows) {
                if (record.number > save.processedId)
                    break;
                for (char table : record.tables) {
                    EXPECT_TRUE(loaded.count({table, record.number}))
                        << "save at " << save.processedId << " covers record " << record.number << " whose "
                        << table << " row is not loaded";
                }
            }
            const RecordRows* next = nullptr;
            for (const RecordRows& record : rows)
                if (record.number == save.processedId + 1)
                    next = &record;
            if (next && next->tables.size() == 2 && loaded.count({'A', next->number}) &&
                !loaded.count({next->tables[1], next->number}))
                ++betweenRows;
        }
        return betweenRows;
    }
};

TEST_F(SaveCoverage, NoSaveCoversAnUnwrittenRow)
{
    int saves = 0, betweenRows = 0, lastRecordFlushes = 0;
    // Sweep the size limit so that the tenth flush lands on every kind of position.
    for (uint32_t limit = 60; limit < 2400; limit += 23) {
        SCOPED_TRACE(limit);
        LoadFileSettings settings;
        settings.maxLoadFileSize = limit;
        settings.maxLoadFileInterTime = 100000;
        RecordingFormatter f(scratch, settings);
        std::vector<RecordRows> rows;
        EntryBlock first = actionBlock(1, 40, rows);
        EntryBlock second = actionBlock(41, 40, rows);
        ASSERT_EQ(f.ParseBinLogs(kReaderA, first.data(), first.size()), 0);
        ASSERT_EQ(f.ParseBinLogs(kReaderA, second.data(), second.size()), 0);
        EXPECT_EQ(f.m_processedIds[kReaderA], 80u);
        betweenRows += checkSaves(f, kReaderA, rows);
        saves += int(f.saves.size());
        // A save at 39 or 79 came from a flush inside the write of a block's last record.
        for (const SavedPosition& save : f.saves)
            if (save.readerType == kReaderA && (save.processedId == 39 || save.processedId == 79))
                ++lastRecordFlushes;
        if (HasFailure())
            return;
    }
    EXPECT_GT(saves, 100);
    // The sweep met the flushes that matter: between an A row and its own row.
    EXPECT_GT(betweenRows, 0);
    EXPECT_GT(lastRecordFlushes, 0);
}

TEST_F(SaveCoverage, SaveOfAnotherReaderKeepsItsOwnId)
{
    // Draining F, the strategic save also saves the other readers: their ids stay where the
    // driver put them, whatever records of their kinds the F file holds.
    LoadFileSettings settings;
    settings.maxLoadFileSize = 1;
    RecordingFormatter f(scratch, settings);
    f.m_processedIds[3] = 500;  // T
    EntryBlock block;
    std::vector<RecordRows> rows;
    for (uint32_t n = 1; n <= 30; ++n) {
        uint32_t type = n % 3 == 0 ? kOnlineTime : kTraffic;
        block.add(type, samplePayload(type, n));
        rows.push_back({n, {type == kOnlineTime ? 'T' : 'F'}});
    }
    ASSERT_EQ(f.ParseBinLogs(kReaderF, block.data(), block.size()), 0);
    ASSERT_FALSE(f.saves.empty());
    for (const SavedPosition& save : f.saves) {
        if (save.readerType == 3) {
            EXPECT_EQ(save.processedId, 500u);
        }
    }
    checkSaves(f, kReaderF, rows);
}

}  // namespace
