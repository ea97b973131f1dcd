#pragma once
// A block as the loader's reader hands it to the formatter: entries of u32 record type, u32
// payload length and the payload, back to back.
#include <cstdint>
#include <string>

#include "common/logstore/byte_codec.h"

class EntryBlock {
public:
    EntryBlock& add(uint32_t type, const std::string& payload)
    {
        appendU32(m_bytes, type);
        appendU32(m_bytes, uint32_t(payload.size()));
        m_bytes += payload;
        return *this;
    }
    // An entry whose length word says declaredLength whatever the payload holds.
    EntryBlock& addFramed(uint32_t type, int32_t declaredLength, const std::string& payload)
    {
        appendU32(m_bytes, type);
        appendU32(m_bytes, uint32_t(declaredLength));
        m_bytes += payload;
        return *this;
    }
    EntryBlock& addBytes(const std::string& bytes)
    {
        m_bytes += bytes;
        return *this;
    }

    const char* data() const { return m_bytes.data(); }
    uint32_t size() const { return uint32_t(m_bytes.size()); }
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};
