#pragma once
// The loader's twelve destination tables and its seven log-type readers, by index. A table's
// letter names its load file and its day table; a reader's index keys its processed id.
#include <cstdint>

// Destination tables, indexed in the order of their letters.
constexpr int TABLE_MAX = 12;
constexpr const char kTableLetters[] = "ACFIMOPTUWSQ";
enum LoadTable {
    kTableA = 0,
    kTableC,
    kTableF,
    kTableI,
    kTableM,
    kTableO,
    kTableP,
    kTableT,
    kTableU,
    kTableW,
    kTableS,
    kTableQ,
};

// The loader opens the log types of a day in this order; m_processedIds follows it.
constexpr int kReaderTypeCount = 7;
constexpr const char kReaderTypeLetters[] = "AFITWSQ";

// Row bounds: the row buffer holds UDP_MAX_SQL bytes; a row, newline included, is at most
// kRowLimit bytes.
constexpr uint32_t UDP_MAX_SQL = 0x6000;
constexpr uint32_t kRowLimit = UDP_MAX_SQL - 1;

inline char tableLetter(int table) { return table >= 0 && table < TABLE_MAX ? kTableLetters[table] : '?'; }

// The reader whose records fill the table of letter: the action tables C, M, O, P and U are
// filled from type A records. -1 for a letter that names no table.
inline int readerTypeOfTable(char letter)
{
    if (letter == 'C' || letter == 'M' || letter == 'O' || letter == 'P' || letter == 'U')
        letter = 'A';
    for (int type = 0; type < kReaderTypeCount; ++type)
        if (kReaderTypeLetters[type] == letter)
            return type;
    return -1;
}
