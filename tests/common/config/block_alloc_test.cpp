/*
 * These tests cover a chunk allocator that serves requests one after another from fixed-size
 * chunks. A request that does not fit in the rest of the current chunk opens a new chunk, and a
 * request larger than one chunk is refused. copyText takes a given number of characters plus a
 * NUL. freeAll releases every chunk, and the next request starts a fresh one. An allocation
 * failure is checked in a forked child under an address-space limit, where the report written to
 * standard output is read back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "common/config/block_alloc.h"
#include "support/forked_child.h"

namespace {
constexpr size_t kChunk = blockalloc::kChunkSize;

// Every piece must be aligned for std::max_align_t so that it can hold any type.
bool aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t) == 0; }
}  // namespace

TEST(BlockAlloc, CarvesRequestsOneAfterTheOtherFromOneChunk)
{
    blockalloc memory;
    EXPECT_EQ(memory.chunkCount(), 0u);
    std::vector<unsigned char*> pieces;
    // Sizes run from 50 to 149, which is 9950 bytes before padding, and that is expected to fit in
    // one chunk.
    for (int i = 0; i < 100; ++i) {
        auto* p = static_cast<unsigned char*>(memory.alloc(size_t(50 + i)));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned(p));
        memset(p, i, size_t(50 + i));
        if (!pieces.empty()) {
            // Piece i starts no earlier than the end of piece i-1, whose size is 50+i-1. Each
            // piece is also filled with its own index, so a later overlap shows up in the final
            // check.
            EXPECT_GE(p, pieces.back() + 50 + i - 1) << "pieces follow each other";
        }
        pieces.push_back(p);
    }
    EXPECT_EQ(memory.chunkCount(), 1u);
    // No piece was overwritten by a later one.
    for (int i = 0; i < 100; ++i)
        for (size_t j = 0; j < size_t(50 + i); ++j)
            ASSERT_EQ(pieces[size_t(i)][j], i);
}

TEST(BlockAlloc, RequestThatDoesNotFitOpensANewChunkAtItsStart)
{
    blockalloc memory;
    // This leaves at most 64 bytes in the first chunk, so a 128-byte request cannot fit there.
    ASSERT_NE(memory.alloc(kChunk - 64), nullptr);
    ASSERT_NE(memory.alloc(128), nullptr);
    EXPECT_EQ(memory.chunkCount(), 2u);
    // The 128 bytes sit at the start of the new chunk, so exactly the rest still fits.
    ASSERT_NE(memory.alloc(kChunk - 128), nullptr);
    EXPECT_EQ(memory.chunkCount(), 2u);
    ASSERT_NE(memory.alloc(1), nullptr);
    EXPECT_EQ(memory.chunkCount(), 3u);
}

TEST(BlockAlloc, RequestsAboveOneMebibyteAreRefused)
{
    blockalloc memory;
    // An oversized request is refused before any chunk is opened, but exactly one full chunk is
    // accepted and is writable to its end.
    EXPECT_EQ(memory.alloc(kChunk + 1), nullptr);
    EXPECT_EQ(memory.chunkCount(), 0u);
    void* whole = memory.alloc(kChunk);
    ASSERT_NE(whole, nullptr);
    memset(whole, 0xAB, kChunk);
    EXPECT_EQ(memory.chunkCount(), 1u);
    EXPECT_EQ(memory.copyText("x", kChunk), nullptr) << "text plus its NUL exceeds a chunk";
}

TEST(BlockAlloc, CopyTextAndFreeAll)
{
    blockalloc memory;
    // Only 3 characters are copied, then a NUL is added: 4 bytes in all.
    char* text = memory.copyText("key = value", 3);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "key");
    for (int i = 0; i < 5; ++i)
        ASSERT_NE(memory.alloc(kChunk / 2 + 1), nullptr);
    // The first half fits beside the text; each later one needs a chunk of its own.
    EXPECT_EQ(memory.chunkCount(), 5u);
    memory.freeAll();
    EXPECT_EQ(memory.chunkCount(), 0u);
    ASSERT_NE(memory.alloc(10), nullptr);
    EXPECT_EQ(memory.chunkCount(), 1u);
}

TEST(BlockAlloc, FailedChunkIsReportedOnStandardOutput)
{
    if (!addressSpaceLimitsBite())
        GTEST_SKIP() << "an address space limit cannot starve a process built with AddressSanitizer";
    ForkedChild child(
        [](int) {
            // The limit allows about 8 chunks. Exit 2 means the limit could not be set, and exit 4
            // means allocation never failed.
            if (!limitAddressSpace(8 * kChunk))
                return 2;
            blockalloc memory;
            for (int i = 0; i < 64; ++i) {
                if (!memory.alloc(kChunk)) {
                    // The chunks taken before the failure stay usable.
                    return memory.chunkCount() >= 1 && memory.chunkCount() < 64 ? 0 : 3;
                }
            }
            return 4;
        },
        true);
    std::string output = child.readAll();
    ASSERT_EQ(child.wait(), 0) << output;
    // regex_match must match the whole output, so the failure has to be reported as exactly this
    // one line.
    EXPECT_TRUE(std::regex_match(output, std::regex("file:blockalloc, line:[0-9]+, assert bug !!!!!\n")))
        << output;
}
