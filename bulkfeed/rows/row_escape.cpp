#include "bulkfeed/rows/row_escape.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool needsEscape(char c) { return c == '\t' || c == '\n' || c == '\\'; }

// Bytes at the start of p (n bytes) that go through unchanged: sixteen at a time while no byte
// needs an escape, then one at a time.
size_t plainRun(const char* p, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i tabs = _mm_set1_epi8('\t'), newlines = _mm_set1_epi8('\n'), backslashes = _mm_set1_epi8('\\');
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, tabs), _mm_cmpeq_epi8(bytes, newlines)),
                                          _mm_cmpeq_epi8(bytes, backslashes));
        const unsigned mask = unsigned(_mm_movemask_epi8(hits));
        if (mask != 0)
            return i + size_t(__builtin_ctz(mask));
    }
#endif
    while (i < n && !needsEscape(p[i]))
        ++i;
    return i;
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// A UTF-8 character has at most four bytes: a cut backs up over at most three continuations.
constexpr size_t kMaxBackUp = 3;

}  // namespace

size_t trimIncompleteCharacter(std::string_view text)
{
    const size_t n = text.size();
    if (n == 0)
        return 0;
    size_t lead = n - 1;
    while (lead > 0 && isContinuation(static_cast<unsigned char>(text[lead])))
        --lead;
    const unsigned char c = static_cast<unsigned char>(text[lead]);
    if ((c & 0xC0) != 0xC0)
        return n;  // ASCII, or continuation bytes only
    size_t sequence = 1;
    for (unsigned bit = 0x40; bit != 0 && (c & bit) != 0; bit >>= 1)
        ++sequence;
    return sequence == n - lead ? n : lead;
}

size_t escapedLength(std::string_view text)
{
    size_t length = 0;
    size_t i = 0;
    while (i < text.size()) {
        const size_t run = plainRun(text.data() + i, text.size() - i);
        length += run;
        i += run;
        if (i < text.size()) {
            length += 2;  // an escape pair
            ++i;
        }
    }
    return length;
}

size_t escapeInto(char* out, std::string_view text, size_t budget)
{
    size_t written = 0;
    size_t i = 0;
    while (i < text.size()) {
        // A run of bytes that go through unchanged, as much of it as the budget takes.
        const size_t run = plainRun(text.data() + i, text.size() - i);
        const size_t take = run < budget - written ? run : budget - written;
        std::memcpy(out + written, text.data() + i, take);
        written += take;
        i += take;
        if (take < run || i == text.size())
            break;
        // The byte at i needs an escape pair.
        if (written + 2 > budget)
            break;
        const char c = text[i];
        out[written++] = '\\';
        out[written++] = c == '\t' ? 't' : c == '\n' ? 'n' : '\\';
        ++i;
    }
    if (i < text.size()) {
        // Cut: step back to the start of the character the cut falls into. Only bytes above
        // 0x7F are stepped over, and they are copied one for one, so each step takes one byte
        // off the copy and no escape pair is split.
        for (size_t steps = 0; steps < kMaxBackUp && i > 0 && isContinuation(static_cast<unsigned char>(text[i])) &&
                               (static_cast<unsigned char>(text[i - 1]) & 0x80) != 0;
             ++steps) {
            --i;
            --written;
        }
    }
    return written;
}
