/*
 * Each decoder builds its value byte by byte, lowest first, so the result does not depend on the
 * host's byte order. The 64-bit forms are two 32-bit halves with the low half at the lower
 * address. The append helpers encode into a local array and add it to a string, so a file image
 * can be built in memory.
 */
#pragma once
// Little-endian fixed-width reads and writes: the one place that decodes bytes of the log store
// and of the status files. Reads never assume alignment.
#include <cstdint>
#include <cstring>
#include <string>

inline uint16_t decodeU16(const void* p)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    // The bytes are promoted to int before the shift and narrowed again, so bytes 0x34, 0x12 give
    // 0x1234.
    return uint16_t(b[0] | (b[1] << 8));
}

inline uint32_t decodeU32(const void* p)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    // Each byte is widened to uint32_t before shifting, so a high byte of 0x80 or more shifted by
    // 24 never lands in an int's sign bit.
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

inline uint64_t decodeU64(const void* p)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    return uint64_t(decodeU32(b)) | (uint64_t(decodeU32(b + 4)) << 32);
}

inline void encodeU16(void* p, uint16_t v)
{
    unsigned char* b = static_cast<unsigned char*>(p);
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
}

inline void encodeU32(void* p, uint32_t v)
{
    unsigned char* b = static_cast<unsigned char*>(p);
    for (int i = 0; i < 4; ++i)
        b[i] = uint8_t(v >> (8 * i));
}

inline void encodeU64(void* p, uint64_t v)
{
    unsigned char* b = static_cast<unsigned char*>(p);
    encodeU32(b, uint32_t(v));
    encodeU32(b + 4, uint32_t(v >> 32));
}

inline void appendU32(std::string& out, uint32_t v)
{
    char b[4];
    encodeU32(b, v);
    out.append(b, 4);
}

inline void appendU64(std::string& out, uint64_t v)
{
    char b[8];
    encodeU64(b, v);
    out.append(b, 8);
}
