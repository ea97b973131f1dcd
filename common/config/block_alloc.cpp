/*
 * Carves allocations one after another out of chunks taken from malloc and chained newest first.
 * They are freed only as a whole by freeAll, which the destructor also calls.
 */
#include "common/config/block_alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

blockalloc::~blockalloc() { freeAll(); }

void* blockalloc::alloc(size_t size)
{
    if (size > kChunkSize)
        return nullptr;
    // A zero-byte request still takes one byte, so each call returns a distinct address.
    if (size == 0)
        size = 1;
    constexpr size_t align = alignof(std::max_align_t);
    // Rounds m_used up to the alignment; with an alignment of 16, 13 bytes used gives start 16.
    // The start > kChunkSize test keeps the subtraction after it from wrapping.
    size_t start = (m_used + align - 1) / align * align;
    if (!m_newest || start > kChunkSize || kChunkSize - start < size) {
        void* raw = std::malloc(sizeof(Chunk));
        if (!raw) {
            printf("file:%s, line:%d, assert bug !!!!!\n", "blockalloc", __LINE__);
            fflush(stdout);
            return nullptr;
        }
        Chunk* chunk = static_cast<Chunk*>(raw);
        chunk->previous = m_newest;
        m_newest = chunk;
        ++m_chunkCount;
        start = 0;
    }
    m_used = start + size;
    return m_newest->data + start;
}

char* blockalloc::copyText(const char* text, size_t length)
{
    char* copy = static_cast<char*>(alloc(length + 1));
    if (!copy)
        return nullptr;
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

void blockalloc::freeAll()
{
    // Walks the chain from the newest chunk back to the oldest.
    while (m_newest) {
        Chunk* previous = m_newest->previous;
        std::free(m_newest);
        m_newest = previous;
    }
    m_used = 0;
    m_chunkCount = 0;
}
