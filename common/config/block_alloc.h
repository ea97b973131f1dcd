#pragma once
// Chunk allocator for stores that make many small allocations and free them all at once.
// Memory comes in chunks of 1 MiB, each linked to the one before it; requests are carved one
// after the other from the newest chunk, and nothing is returned until freeAll.
#include <cstddef>

class blockalloc {
public:
    static constexpr size_t kChunkSize = 1024 * 1024;

    blockalloc() = default;
    ~blockalloc();
    blockalloc(const blockalloc&) = delete;
    blockalloc& operator=(const blockalloc&) = delete;

    // Space for size bytes, aligned for any object type. A request that does not fit in what is
    // left of the newest chunk opens a new chunk. nullptr for requests above kChunkSize and when
    // a chunk cannot be allocated (the latter is reported on standard output).
    void* alloc(size_t size);

    // Copies length bytes of text and a terminating NUL. nullptr as alloc.
    char* copyText(const char* text, size_t length);

    // Frees every chunk.
    void freeAll();

    size_t chunkCount() const { return m_chunkCount; }

private:
    struct Chunk {
        Chunk* previous;
        alignas(alignof(std::max_align_t)) unsigned char data[kChunkSize];
    };

    Chunk* m_newest = nullptr;
    size_t m_used = 0;  // bytes carved from the newest chunk
    size_t m_chunkCount = 0;
};
