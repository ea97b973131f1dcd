#include "condenser/record_buffer.h"

#include <cstdlib>
#include <cstring>

RecordBuffer::~RecordBuffer() { free(m_data); }

bool RecordBuffer::allocate()
{
    if (m_data)
        return true;
    // calloc hands over zero pages that take no memory until they are written.
    m_data = static_cast<unsigned char*>(calloc(kSize, 1));
    m_used = 0;
    return m_data != nullptr;
}

void RecordBuffer::clear()
{
    if (m_data && m_used > 0)
        memset(m_data, 0, m_used);
    m_used = 0;
}

void RecordBuffer::setUsed(uint32_t bytes) { m_used = bytes < kSize ? bytes : kSize; }
