/*
 * Collects one row as up to kMaxParts parts: Fixed formats numbers and separators into the m_fixed
 * buffer at once, while Text and PlainText record only a view and its escaped length. Start must
 * come before each row, since parts, fixed space and the failure flag carry over otherwise.
 * Compose sizes every text, shrinks the longest budgets when the row exceeds the limit, and copies
 * fixed parts and escaped texts in order into out. A failure in Fixed or AddText sticks until the
 * next Start and makes Compose write nothing.
 */
#include "bulkfeed/rows/row_builder.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bulkfeed/rows/row_escape.h"

void CRowBuilder::Start()
{
    m_count = 0;
    m_fixedUsed = 0;
    m_failed = false;
}

namespace {

constexpr long kUnsupported = -2;

// Formats the conversions the rows use (%u, %d, %llu, %s, %%) straight into out, the same text
// vsnprintf would write. The length, -1 when it does not fit room (the terminating NUL
// included, as for vsnprintf), or kUnsupported for any other conversion.
long formatPlain(char* out, size_t room, const char* format, va_list args)
{
    if (room == 0)
        return -1;
    char* at = out;
    // One byte of room is held back, as vsnprintf holds it for the NUL, so the length returned is
    // always below room.
    char* const end = out + room - 1;
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            if (at == end)
                return -1;
            *at++ = *f;
            continue;
        }
        std::to_chars_result written;
        switch (f[1]) {
        case 'u':
            // to_chars writes no NUL and reports value_too_large when the digits pass end, which
            // becomes -1 below.
            written = std::to_chars(at, end, va_arg(args, unsigned));
            ++f;
            break;
        case 'd':
            written = std::to_chars(at, end, va_arg(args, int));
            ++f;
            break;
        case 'l':
            if (f[2] != 'l' || f[3] != 'u')
                return kUnsupported;
            written = std::to_chars(at, end, va_arg(args, unsigned long long));
            f += 3;
            break;
        case 's': {
            const char* text = va_arg(args, const char*);
            if (!text)
                return kUnsupported;
            const size_t length = std::strlen(text);
            // Example: with 3 bytes left, "abcd" returns -1 rather than a partial copy.
            if (length > size_t(end - at))
                return -1;
            std::memcpy(at, text, length);
            at += length;
            ++f;
            continue;
        }
        case '%':
            if (at == end)
                return -1;
            *at++ = '%';
            ++f;
            continue;
        default:
            return kUnsupported;
        }
        if (written.ec != std::errc())
            return -1;
        at = written.ptr;
    }
    return long(at - out);
}

}  // namespace

bool CRowBuilder::Fixed(const char* format, ...)
{
    if (m_failed || m_count == kMaxParts) {
        m_failed = true;
        return false;
    }
    const size_t room = kFixedCapacity - m_fixedUsed;
    va_list args;
    va_start(args, format);
    va_list again;
    // formatPlain consumes args as it goes; the copy lets vsnprintf start again from the first
    // argument when the format needs it.
    va_copy(again, args);
    long n = formatPlain(m_fixed + m_fixedUsed, room, format, args);
    va_end(args);
    if (n == kUnsupported)
        n = vsnprintf(m_fixed + m_fixedUsed, room, format, again);
    va_end(again);
    // A failed part leaves m_fixedUsed and m_count as they were, and every later part fails too.
    if (n < 0 || size_t(n) >= room) {
        m_failed = true;
        return false;
    }
    // Example: "\t%d\n" with 7 after 10 used bytes records offset 10, length 3, and moves
    // m_fixedUsed to 13.
    Part& part = m_parts[m_count++];
    part = Part{};
    part.fixed = true;
    part.offset = uint32_t(m_fixedUsed);
    part.length = uint32_t(n);
    m_fixedUsed += size_t(n);
    return true;
}

void CRowBuilder::AddText(std::string_view text, bool trim)
{
    if (m_failed || m_count == kMaxParts) {
        m_failed = true;
        return;
    }
    // Bytes after an embedded NUL are never seen by escaping or layout.
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    if (trim)
        text = text.substr(0, trimIncompleteCharacter(text));
    Part& part = m_parts[m_count++];
    part = Part{};
    part.text = text;
    // The escaped length is counted once here; Compose uses it both as the full size and as the
    // first budget.
    part.escaped = escapedLength(text);
}

void CRowBuilder::Text(std::string_view text) { AddText(text, true); }

void CRowBuilder::PlainText(std::string_view text) { AddText(text, false); }

CRowBuilder::Layout CRowBuilder::Compose(char* out, size_t limit) const
{
    Layout layout;
    // Fixed parts keep a budget of 0, so the cutting loop below only ever picks texts.
    size_t budget[kMaxParts] = {};
    size_t textTotal = 0;
    for (size_t i = 0; i < m_count; ++i) {
        if (!m_parts[i].fixed) {
            budget[i] = m_parts[i].escaped;
            textTotal += budget[i];
        }
    }
    layout.fullSize = m_fixedUsed + textTotal;
    // fullSize is still reported here, so the caller can log how long the row would have been.
    if (m_failed || m_fixedUsed > limit)
        return layout;
    if (layout.fullSize > limit) {
        // Take the excess from the longest texts first: the unbounded contents and last texts,
        // so the short fixed-width texts of the row stay whole.
        size_t excess = layout.fullSize - limit;
        // Example: limit 100, fixed parts 60, texts escaping to 50 and 10: excess 20 comes off the
        // 50, leaving budgets 30 and 10.
        while (excess > 0) {
            size_t longest = 0;
            for (size_t i = 1; i < m_count; ++i)
                if (budget[i] > budget[longest])
                    longest = i;
            if (budget[longest] == 0)
                break;  // cannot happen: the texts hold at least the excess
            size_t take = budget[longest] < excess ? budget[longest] : excess;
            budget[longest] -= take;
            excess -= take;
        }
        layout.cut = true;
    }
    size_t at = 0;
    for (size_t i = 0; i < m_count; ++i) {
        const Part& part = m_parts[i];
        if (part.fixed) {
            std::memcpy(out + at, m_fixed + part.offset, part.length);
            at += part.length;
        } else if (part.text.empty()) {
            continue;
        } else if (budget[i] == part.text.size() && part.escaped == part.text.size()) {
            // Nothing to escape and nothing cut: the text goes through as it is.
            std::memcpy(out + at, part.text.data(), part.text.size());
            at += part.text.size();
        } else {
            // escapeInto may write less than the budget when it backs up to a character start, so
            // at follows the bytes actually written.
            at += escapeInto(out + at, part.text, budget[i]);
        }
    }
    layout.size = at;
    return layout;
}
