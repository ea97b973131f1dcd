// Block and record framing of a data file: the file header, then blocks read without waiting
// (with the input's size as the measured size, and without a measured size), each decoded body
// walked record by record with the CRC check. Input: a whole data file.
#include <cstdint>
#include <cstdlib>

#include "common/logstore/log_block_reader.h"
#include "common/logstore/log_store_access.h"
#include "common/platform/file.h"
#include "fuzz/support/fuzz_runtime.h"
#include "fuzz/support/fuzz_scratch.h"

namespace {

using namespace logstore;

// Walks the records of a decoded block; every frame must lie inside it and move forward.
void walkRecords(const unsigned char* block, uint32_t length)
{
    uint32_t position = 0;
    for (;;) {
        RecordFrame frame;
        FrameStatus status = frameAt(block, length, position, frame);
        if (status != FrameStatus::Ok) {
            FUZZ_CHECK(status == FrameStatus::Truncated || uint64_t(position) + kRecordHeaderSize > length);
            return;
        }
        FUZZ_CHECK(frame.payload == block + position + kRecordHeaderSize);
        FUZZ_CHECK(uint64_t(position) + kRecordHeaderSize + frame.header.length <= length);
        FUZZ_CHECK(frame.next == position + kRecordHeaderSize + frame.header.length);
        (void)crcMatches(frame);
        position = frame.next;
    }
}

void readBlocks(const std::string& path, uint64_t measuredSize, const BlockBuffers& buffers)
{
    FILE* file = platform::openFile(path, "rb");
    FUZZ_CHECK(file != nullptr);
    if (getFileHeader(file, nullptr) == 0) {
        uint64_t expectedOffset = kFileHeaderSize;
        for (;;) {
            BlockRead block = readBlockNoWait(file, measuredSize, buffers);
            if (block.status != BlockReadStatus::Ok)
                break;
            FUZZ_CHECK(block.headerOffset == expectedOffset);
            FUZZ_CHECK(block.rawLength == block.header.rawSize);
            FUZZ_CHECK(block.endOffset == block.headerOffset + kBlockHeaderSize + block.header.bodySize());
            FUZZ_CHECK(measuredSize == kUnmeasuredSize || block.endOffset <= measuredSize);
            walkRecords(buffers.raw, block.rawLength);
            expectedOffset = block.endOffset;
        }
    }
    fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = fuzz::prepare();
    (void)ready;
    static BlockBuffers buffers = [] {
        BlockBuffers b;
        b.compressed = static_cast<unsigned char*>(malloc(kMaxBlockSize));
        b.raw = static_cast<unsigned char*>(malloc(kMaxBlockSize));
        return b;
    }();
    std::string path = fuzz::writeScratchFile("block_framing.dat", data, size);
    readBlocks(path, size, buffers);
    readBlocks(path, kUnmeasuredSize, buffers);
    return 0;
}
