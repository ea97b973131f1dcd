/*
 * Builds a payload field by field. Every setter goes through at(), which grows the zero-filled
 * buffer to cover the field, and returns the builder so calls chain.
 */
#include "tools/logstore_writer/payload_builder.h"

#include <cstring>

#include "common/logstore/byte_codec.h"

namespace lsw {

unsigned char* PayloadBuilder::at(uint32_t offset, size_t width)
{
    // The buffer only grows, and gaps stay zero: u32 at offset 10 on an empty builder gives 14
    // bytes, the first 10 of them zero.
    if (m_bytes.size() < offset + width)
        m_bytes.resize(offset + width, '\0');
    return reinterpret_cast<unsigned char*>(m_bytes.data() + offset);
}

PayloadBuilder& PayloadBuilder::u8(uint32_t offset, uint8_t v)
{
    *at(offset, 1) = v;
    return *this;
}

PayloadBuilder& PayloadBuilder::u16(uint32_t offset, uint16_t v)
{
    encodeU16(at(offset, 2), v);
    return *this;
}

PayloadBuilder& PayloadBuilder::u32(uint32_t offset, uint32_t v)
{
    encodeU32(at(offset, 4), v);
    return *this;
}

PayloadBuilder& PayloadBuilder::u64(uint32_t offset, uint64_t v)
{
    encodeU64(at(offset, 8), v);
    return *this;
}

PayloadBuilder& PayloadBuilder::text(uint32_t offset, uint32_t width, std::string_view text)
{
    unsigned char* p = at(offset, width);
    // Zeroing the whole field first means a shorter text written over a longer one leaves none of
    // its bytes behind.
    std::memset(p, 0, width);
    std::memcpy(p, text.data(), text.size() < width ? text.size() : width);
    return *this;
}

PayloadBuilder& PayloadBuilder::bytes(uint32_t offset, std::string_view bytes)
{
    if (!bytes.empty())
        std::memcpy(at(offset, bytes.size()), bytes.data(), bytes.size());
    return *this;
}

}  // namespace lsw
