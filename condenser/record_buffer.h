#pragma once
// The record buffer: the records of one data file, each as its 4-byte length and payload, handed
// over by the reader in fills of at most kSize bytes. It is allocated zeroed once; before each
// fill it is cleared only as far as the previous fill used it, so that every byte after the
// records in hand is zero without clearing the whole buffer on every read.
#include <cstdint>

class RecordBuffer {
public:
    static constexpr uint32_t kSize = 33554432;

    RecordBuffer() = default;
    ~RecordBuffer();
    RecordBuffer(const RecordBuffer&) = delete;
    RecordBuffer& operator=(const RecordBuffer&) = delete;

    // Allocates the zeroed buffer (once); false when the memory cannot be had.
    bool allocate();
    bool allocated() const { return m_data != nullptr; }

    unsigned char* data() { return m_data; }
    const unsigned char* data() const { return m_data; }
    // Bytes at the start that the last fill wrote.
    uint32_t used() const { return m_used; }

    // Zeroes what the last fill wrote and starts an empty fill.
    void clear();
    // The fill in hand has written the first bytes bytes (at most kSize).
    void setUsed(uint32_t bytes);

private:
    unsigned char* m_data = nullptr;
    uint32_t m_used = 0;
};
