#pragma once
// A table that adds up records by key inside the process before they reach the server: one row
// per key, in the order the keys first came, with the sums of every record of that key. Its
// size is bounded: at most kMaxRows rows, so a file of many different keys is written out in
// parts (the memory tables add up the parts, as they add up records). The memory stays with the
// table between files, so that no file allocates it again.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

template <size_t Words, class Sums>
class FoldTable {
public:
    using Key = std::array<uint32_t, Words>;
    struct Row {
        Key key;
        Sums sums;
    };

    static constexpr uint32_t kMaxRows = 16384;

    // The sums of key: those of its row, or of a new row of zeros. Null when key has no row and
    // the table is full.
    Sums* sumsOf(const Key& key)
    {
        if (m_index.empty()) {
            m_index.assign(kSlots, 0);
            m_rows.reserve(kMaxRows);
        }
        uint32_t slot = slotOf(key);
        for (;;) {
            uint32_t entry = m_index[slot];
            if (entry == 0)
                break;
            Row& row = m_rows[entry - 1];
            if (row.key == key)
                return &row.sums;
            slot = (slot + 1) & (kSlots - 1);
        }
        if (m_rows.size() == kMaxRows)
            return nullptr;
        m_rows.push_back(Row{key, Sums{}});
        m_index[slot] = uint32_t(m_rows.size());
        return &m_rows.back().sums;
    }

    const std::vector<Row>& rows() const { return m_rows; }
    bool empty() const { return m_rows.empty(); }

    // Forgets every row; the memory is kept.
    void clear()
    {
        if (m_rows.empty())
            return;
        m_rows.clear();
        std::memset(m_index.data(), 0, m_index.size() * sizeof m_index[0]);
    }

private:
    // Twice as many slots as rows: a probe meets at most half a table of taken slots.
    static constexpr uint32_t kSlotBits = 15;
    static constexpr uint32_t kSlots = uint32_t(1) << kSlotBits;
    static_assert(kSlots >= 2 * kMaxRows);

    static uint32_t slotOf(const Key& key)
    {
        uint64_t h = 0x9E3779B97F4A7C15ull;
        for (uint32_t word : key) {
            h = (h ^ word) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 29;
        }
        return uint32_t(h >> (64 - kSlotBits));
    }

    std::vector<Row> m_rows;
    std::vector<uint32_t> m_index;  // row number + 1 per slot, 0 for a free slot
};
