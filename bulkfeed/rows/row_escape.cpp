#include "bulkfeed/rows/row_escape.h"

namespace {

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
    for (char c : text)
        length += (c == '\t' || c == '\n' || c == '\\') ? 2 : 1;
    return length;
}

size_t escapeInto(char* out, std::string_view text, size_t budget)
{
    size_t written = 0;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        const char pair = c == '\t' ? 't' : c == '\n' ? 'n' : c == '\\' ? '\\' : 0;
        if (written + (pair ? 2 : 1) > budget)
            break;
        if (pair) {
            out[written++] = '\\';
            out[written++] = pair;
        } else {
            out[written++] = c;
        }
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
