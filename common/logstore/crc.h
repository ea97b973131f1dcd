#pragma once
// The standard CRC-32 (zlib, IEEE 802.3): reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, final complement. Records and read-status files are checked with it.
#include <cstddef>
#include <cstdint>

class CCrc {
public:
    CCrc();  // fills the 256-entry table
    virtual ~CCrc();

    // CRC-32 of len bytes; 0 for no bytes.
    uint32_t compute(const void* data, size_t len) const;

    // Continues a running value (pre-complemented, as in the table-driven loop) with len bytes.
    // compute(d, n) == ~update(0xFFFFFFFF, d, n).
    uint32_t update(uint32_t value, const void* data, size_t len) const;

    uint32_t entry(unsigned index) const { return m_table[index & 0xFF]; }

private:
    uint32_t m_table[256];
};

// One instance for the process, built on first use.
const CCrc& sharedCrc();
