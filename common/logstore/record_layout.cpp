/*
 * Implements the record-type tables and the bounds-checked text reads of PayloadView. Every read
 * clamps its length to the bytes left after offset, so no view reaches past the payload. Types 6
 * and 15 share table letter 'T', and hasLayout is true exactly for the types tableLetterOf names.
 */
#include "common/logstore/record_layout.h"

#include <cstring>

namespace layout {

bool hasLayout(uint32_t type) { return tableLetterOf(type) != 0; }

bool isActionType(uint32_t type)
{
    return type == kActionM || type == kActionC || type == kActionO || type == kActionP || type == kActionU;
}

char tableLetterOf(uint32_t type)
{
    switch (type) {
    case kTraffic: return 'F';
    case kActionM: return 'M';
    case kRecordW: return 'W';
    case kRecordI: return 'I';
    case kOnlineTime: return 'T';
    case kActionC: return 'C';
    case kActionO: return 'O';
    case kActionP: return 'P';
    case kActionU: return 'U';
    case kRecordS: return 'S';
    case kRecordQ: return 'Q';
    case kOnlineTimeContent: return 'T';
    }
    return 0;
}

std::string_view PayloadView::text(uint32_t offset, uint32_t width) const
{
    // An offset at or past the end gives an empty view and keeps m_length - offset from wrapping.
    // With length 16, offset 10 and width 12, n is 6, then cut further at the first NUL.
    if (offset >= m_length)
        return {};
    uint32_t available = m_length - offset;
    uint32_t n = width < available ? width : available;
    const void* nul = std::memchr(m_data + offset, 0, n);
    if (nul)
        n = uint32_t(static_cast<const unsigned char*>(nul) - (m_data + offset));
    return std::string_view(reinterpret_cast<const char*>(m_data + offset), n);
}

std::string_view PayloadView::bytes(uint32_t offset, uint32_t length) const
{
    if (offset >= m_length)
        return {};
    uint32_t available = m_length - offset;
    return std::string_view(reinterpret_cast<const char*>(m_data + offset), length < available ? length : available);
}

std::string_view PayloadView::content(uint32_t lengthOffset, uint32_t offset) const
{
    std::optional<uint32_t> declared = u32(lengthOffset);
    if (!declared)
        return {};
    // A missing length word gives an empty view; a declared length of 0 switches to textToEnd.
    return *declared == 0 ? textToEnd(offset) : bytes(offset, *declared);
}

}  // namespace layout
