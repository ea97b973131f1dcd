#include "common/logstore/crc.h"

#include <zlib.h>

CCrc::CCrc()
{
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        m_table[n] = c;
    }
}

CCrc::~CCrc() = default;

uint32_t CCrc::update(uint32_t value, const void* data, size_t len) const
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < len; ++i)
        value = m_table[(value ^ p[i]) & 0xFF] ^ (value >> 8);
    return value;
}

uint32_t CCrc::compute(const void* data, size_t len) const
{
    // zlib computes the same function as the table loop, several bytes at a time; whole blocks of
    // records pass through here, so the faster path is worth it. zlib takes lengths as uInt.
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uLong crc = crc32(0L, Z_NULL, 0);
    while (len > 0) {
        uInt chunk = len > 0x40000000u ? 0x40000000u : uInt(len);
        crc = crc32(crc, p, chunk);
        p += chunk;
        len -= chunk;
    }
    return uint32_t(crc);
}

const CCrc& sharedCrc()
{
    static const CCrc crc;
    return crc;
}
