#pragma once
// Builds a payload field by field at the offsets of the record layouts; the payload grows to
// hold every field written.
#include <cstdint>
#include <string>
#include <string_view>

namespace lsw {

class PayloadBuilder {
public:
    explicit PayloadBuilder(size_t initialSize = 0) : m_bytes(initialSize, '\0') {}

    PayloadBuilder& u8(uint32_t offset, uint8_t v);
    PayloadBuilder& u16(uint32_t offset, uint16_t v);
    PayloadBuilder& u32(uint32_t offset, uint32_t v);
    PayloadBuilder& u64(uint32_t offset, uint64_t v);
    // A text in a fixed field of width bytes: NUL-padded; a text of width bytes or more fills the
    // field without a NUL (cut to width).
    PayloadBuilder& text(uint32_t offset, uint32_t width, std::string_view text);
    // Bytes at offset, growing the payload to their end (a last text, a content run).
    PayloadBuilder& bytes(uint32_t offset, std::string_view bytes);

    const std::string& str() const { return m_bytes; }
    std::string take() { return std::move(m_bytes); }

private:
    unsigned char* at(uint32_t offset, size_t width);
    std::string m_bytes;
};

}  // namespace lsw
