// lsdump --records: walks a data file block by block and record by record.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/logstore/log_block_reader.h"
#include "common/logstore/log_store_access.h"
#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "tools/lsdump/lsdump.h"

namespace {

// Carries the file path for messages, the decode choice, and whether any damage was seen, which
// turns into exit status 1. path is a reference, so the string must outlive the Walk.
struct Walk {
    const std::string& path;
    bool decode = false;
    bool damaged = false;

    // Prints to stderr with the path prefix without marking damage; it is used for blocks the
    // writer has not finished.
    void note(const char* format, auto... args)
    {
        fprintf(stderr, "lsdump: %s: ", path.c_str());
        fprintf(stderr, format, args...);
        fputc('\n', stderr);
    }
    // Marks the walk as damaged and then prints the message.
    void damage(const char* format, auto... args)
    {
        damaged = true;
        note(format, args...);
    }
};

// Prints the records of one decoded block; a record running past the block ends it.
void walkBlock(Walk& walk, uint64_t blockOffset, const unsigned char* raw, uint32_t rawLength)
{
    // Frames are read from body offset 0. End finishes the block cleanly, and Truncated reports
    // the record and abandons the rest of the block.
    uint32_t position = 0;
    RecordFrame frame;
    for (;;) {
        FrameStatus status = frameAt(raw, rawLength, position, frame);
        if (status == FrameStatus::End)
            return;
        if (status == FrameStatus::Truncated) {
            walk.damage("block at offset %llu: record at body offset %u claims %u payload bytes, only %u left",
                        (unsigned long long)blockOffset, position, frame.header.length,
                        rawLength - position - uint32_t(logstore::kRecordHeaderSize));
            return;
        }
        // A CRC mismatch marks damage but does not stop the walk; the record is still printed,
        // flagged bad.
        uint32_t crc = payloadCrc(frame);
        bool ok = crc == frame.header.crc;
        if (!ok)
            walk.damaged = true;
        // In decode mode the decoded fields take the place of the CRC column.
        if (walk.decode)
            printf("%llu\t%u\t%u\t%s\t%s\n", (unsigned long long)blockOffset, frame.header.type, frame.header.length,
                   ok ? "ok" : "bad", decodeRecord(frame.header.type, frame.payload, frame.header.length).c_str());
        else
            printf("%llu\t%u\t%u\t%08x\t%s\n", (unsigned long long)blockOffset, frame.header.type,
                   frame.header.length, crc, ok ? "ok" : "bad");
        position = frame.next;
    }
}

}  // namespace

int dumpRecords(const std::string& path, bool decode)
{
    // A directory is refused before any open and counts as an unusable path, giving exit 2.
    if (platform::isDirectory(path)) {
        fprintf(stderr, "lsdump: %s is a directory, not a data file\n", path.c_str());
        return 2;
    }
    FILE* file = platform::openFile(path.c_str(), "rb");
    if (!file) {
        fprintf(stderr, "lsdump: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return 2;
    }
    Walk walk{path, decode};
    uint64_t size = 0;
    if (!platform::openFileSize(file, size)) {
        fprintf(stderr, "lsdump: cannot measure %s: %s\n", path.c_str(), std::strerror(errno));
        fclose(file);
        return 2;
    }

    // The file header is read here directly so that a short file and a wrong flag can each be
    // reported precisely. Both count as damage, exit 1.
    unsigned char headerBytes[logstore::kFileHeaderSize];
    size_t got = fread(headerBytes, 1, sizeof headerBytes, file);
    if (got < sizeof headerBytes) {
        walk.damage("%zu bytes, shorter than the %zu-byte file header", got, sizeof headerBytes);
        fclose(file);
        return 1;
    }
    FileHeader header = FileHeader::decode(headerBytes);
    if (header.flag != logstore::kFileHeaderFlag) {
        walk.damage("file header flag is %08X, expected %08X", header.flag, logstore::kFileHeaderFlag);
        fclose(file);
        return 1;
    }

    std::vector<unsigned char> compressed(logstore::kMaxBlockSize), raw(logstore::kMaxBlockSize);
    BlockBuffers buffers{compressed.data(), raw.data(), logstore::kMaxBlockSize};
    // The loop continues only after Ok and InflateFailed; every other status ends the walk.
    for (bool more = true; more;) {
        BlockRead r = readBlockNoWait(file, size, buffers);
        const BlockHeader& h = r.header;
        switch (r.status) {
        case BlockReadStatus::Ok:
            walkBlock(walk, r.headerOffset, raw.data(), r.rawLength);
            break;
        case BlockReadStatus::NotYet:
            // A file ending exactly at a block boundary gives headerOffset == size and prints
            // nothing, which is the normal end of a file. A partial header or body is only noted,
            // not counted as damage.
            if (r.headerOffset + logstore::kBlockHeaderSize > size) {
                if (r.headerOffset < size)
                    walk.note("incomplete block header at offset %llu (%llu of %zu bytes written)",
                              (unsigned long long)r.headerOffset, (unsigned long long)(size - r.headerOffset),
                              logstore::kBlockHeaderSize);
            } else {
                walk.note("incomplete block at offset %llu (%llu of %u body bytes written)",
                          (unsigned long long)r.headerOffset,
                          (unsigned long long)(size - r.headerOffset - logstore::kBlockHeaderSize), h.bodySize());
            }
            more = false;
            break;
        case BlockReadStatus::HeaderFailed:
            // kBadBlockHeader means the header bytes were read but rejected; any other code is a
            // read failure described by sysError.
            if (r.code == logstore::kBadBlockHeader)
                walk.damage("invalid block header at offset %llu: type %u, blockSize %u, rawSize %u, compress %u",
                            (unsigned long long)r.headerOffset, h.type, h.blockSize, h.rawSize, h.compress);
            else
                walk.damage("cannot read the block header at offset %llu: %s", (unsigned long long)r.headerOffset,
                            std::strerror(r.sysError));
            more = false;
            break;
        case BlockReadStatus::InflateFailed:
            // The framing is intact, so the walk goes on with the next block.
            walk.damage("block at offset %llu does not inflate to its rawSize %u (zlib result %d, %u bytes)",
                        (unsigned long long)r.headerOffset, h.rawSize, r.code, r.inflatedLength);
            break;
        case BlockReadStatus::TooLarge:
        case BlockReadStatus::BodyShort:
            walk.damage("block at offset %llu cannot be read whole", (unsigned long long)r.headerOffset);
            more = false;
            break;
        case BlockReadStatus::PositionFailed:
            walk.damage("cannot take the file position: %s", std::strerror(r.sysError));
            more = false;
            break;
        }
    }
    fclose(file);
    // Damage anywhere in the walk gives 1; a clean file, or one ending in an unfinished block,
    // gives 0.
    return walk.damaged ? 1 : 0;
}
