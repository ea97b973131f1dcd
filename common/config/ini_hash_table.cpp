/*
 * Provides the name folding, hash and bucket-size series used by the INI hash tables.
 */
#include "common/config/ini_hash_table.h"

#include <iterator>

namespace ini {

namespace {
constexpr size_t kPrimeSizes[] = {
    5,        11,        19,        53,        107,       223,       463,      983,
    1979,     3907,      7963,      16229,     32531,     65407,     130987,   262237,
    524521,   1048793,   2097397,   4194103,   8388857,   16777447,  33554201, 67108961,
    134217487, 268435697, 536870683, 1073741621, 2147483399,
};
// Pins the series at 29 sizes; the last one is the ceiling where nextPrimeSize stops growth.
static_assert(std::size(kPrimeSizes) == 29);
}  // namespace

void foldName(const char* name, char* out)
{
    size_t i = 0;
    // Only ASCII capitals are folded, and names that share their first kMaxFoldedName characters
    // fold alike.
    for (; i < kMaxFoldedName && name[i]; ++i) {
        char c = name[i];
        out[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    out[i] = '\0';
}

uint32_t elfHash(const char* folded)
{
    uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(folded); *p; ++p) {
        // This is the ELF hash over the folded bytes: "ab" gives 0x61, then 0x610 + 0x62 = 0x672.
        // Folding the top four bits back keeps h below 2^28.
        h = (h << 4) + *p;
        uint32_t g = h & 0xF0000000u;
        if (g) {
            h &= ~g;
            h ^= g >> 24;
        }
    }
    return h;
}

size_t primeSizeAtLeast(size_t n)
{
    // For example, primeSizeAtLeast(20) gives 53, and nextPrimeSize(53) gives 107.
    for (size_t size : kPrimeSizes)
        if (size >= n)
            return size;
    return kPrimeSizes[std::size(kPrimeSizes) - 1];
}

size_t nextPrimeSize(size_t current)
{
    for (size_t size : kPrimeSizes)
        if (size > current)
            return size;
    return current;
}

}  // namespace ini
