/*
 * Keeps a store's entries in an ordered map that derived formats fill and write back. open takes
 * the lock file, reads the store, and on a failed read or checksum mismatch restores the backup
 * and reads again. The checksum folds every entry byte in map order, so it matches whatever order
 * a derived loader reads the rows in.
 */
#include "condenser/config/cfgbase.h"

#include <climits>
#include <cstdlib>

#include "condenser/config/filelock.h"

uint32_t cfgbase::checksum() const
{
    uint8_t b[4] = {uint8_t(kChecksumSeed), uint8_t(kChecksumSeed >> 8), uint8_t(kChecksumSeed >> 16),
                    uint8_t(kChecksumSeed >> 24)};
    unsigned i = 0;
    // The index i carries on from one string to the next: with seed bytes 27 95 27 95, the map
    // {"a":"b"} folds 'a' into byte 0 and 'b' into byte 1, which gives 0x9527F746.
    auto fold = [&](const std::string& text) {
        for (unsigned char c : text) {
            b[i] ^= c;
            i = (i + 1) % 4;
        }
    };
    for (const auto& entry : m_map) {
        fold(entry.first);
        fold(entry.second);
    }
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

bool cfgbase::open(const std::string& path)
{
    // The lock is held until open returns, when its destructor releases it. A failed lock returns
    // before the map is touched.
    filelock lock(path + ".lck");
    if (!lock.lock())
        return false;
    m_map.clear();
    if (load(path))
        return true;
    // A failed load may already have filled part of the map, so the map is cleared before the
    // backup is read.
    if (restore(path)) {
        m_map.clear();
        if (load(path))
            return true;
    }
    // Neither the store nor its backup is usable: leave nothing of either behind.
    m_map.clear();
    return false;
}

bool cfgbase::getString(const std::string& key, std::string& value) const
{
    if (key.empty())
        return false;
    auto it = m_map.find(key);
    if (it == m_map.end())
        return false;
    value = it->second;
    return true;
}

bool cfgbase::getInt(const std::string& key, int& value) const
{
    std::string text;
    if (!getString(key, text))
        return false;
    // strtol stops at the first non-digit: "12abc" gives 12, "abc" gives 0, and "5000000000" ends
    // up as INT_MAX after the clamps.
    long number = strtol(text.c_str(), nullptr, 10);
    if (number > INT_MAX)
        number = INT_MAX;
    if (number < INT_MIN)
        number = INT_MIN;
    value = int(number);
    return true;
}

bool cfgbase::setString(const std::string& key, const std::string& value)
{
    if (key.empty())
        return false;
    m_map[key] = value;
    return true;
}
