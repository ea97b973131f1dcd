#include "bulkfeed/rows/row_builder.h"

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

bool CRowBuilder::Fixed(const char* format, ...)
{
    if (m_failed || m_count == kMaxParts) {
        m_failed = true;
        return false;
    }
    const size_t room = kFixedCapacity - m_fixedUsed;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(m_fixed + m_fixedUsed, room, format, args);
    va_end(args);
    if (n < 0 || size_t(n) >= room) {
        m_failed = true;
        return false;
    }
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
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    if (trim)
        text = text.substr(0, trimIncompleteCharacter(text));
    Part& part = m_parts[m_count++];
    part = Part{};
    part.text = text;
    part.escaped = escapedLength(text);
}

void CRowBuilder::Text(std::string_view text) { AddText(text, true); }

void CRowBuilder::PlainText(std::string_view text) { AddText(text, false); }

CRowBuilder::Layout CRowBuilder::Compose(char* out, size_t limit) const
{
    Layout layout;
    size_t budget[kMaxParts] = {};
    size_t textTotal = 0;
    for (size_t i = 0; i < m_count; ++i) {
        if (!m_parts[i].fixed) {
            budget[i] = m_parts[i].escaped;
            textTotal += budget[i];
        }
    }
    layout.fullSize = m_fixedUsed + textTotal;
    if (m_failed || m_fixedUsed > limit)
        return layout;
    if (layout.fullSize > limit) {
        // Take the excess from the longest texts first: the unbounded contents and last texts,
        // so the short fixed-width texts of the row stay whole.
        size_t excess = layout.fullSize - limit;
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
        } else {
            at += escapeInto(out + at, part.text, budget[i]);
        }
    }
    layout.size = at;
    return layout;
}
