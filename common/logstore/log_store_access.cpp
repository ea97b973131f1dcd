// Data file and block headers, file sizes.
#include "common/logstore/log_store_access.h"

#include <cerrno>
#include <cstring>

#include "common/platform/file.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

namespace {
const char* const kLogSource = "logreaderutility";
}

using namespace logstore;

// Only the stream's error indicator separates a failure from a writer that has not finished. A
// short read without it, whether or not end of file is set, counts as data not written yet.
int readNoWait(FILE* file)
{
    if (ferror(file)) {
        RUN_LOG(LOG_ERROR, kLogSource, "readNoWait fail errno %d", errno);
        return kReadFailed;
    }
    return kEndOfData;
}

int getFileHeader(FILE* file, char* tag)
{
    unsigned char bytes[kFileHeaderSize];
    size_t nread = fread(bytes, 1, sizeof bytes, file);
    // A header cut short, as in a freshly created file, gives kEndOfData just like a wrong flag.
    // The error indicator is not consulted here.
    if (nread < sizeof bytes) {
        RUN_LOG(LOG_ERROR, kLogSource, "read file header fail sizoef(fh) %d nread %d", int(sizeof bytes), int(nread));
        return kEndOfData;
    }
    FileHeader header = FileHeader::decode(bytes);
    if (header.flag != kFileHeaderFlag) {
        RUN_LOG(LOG_ERROR, kLogSource, "file header not match, flag, E:%X F:%X", kFileHeaderFlag, header.flag);
        return kEndOfData;
    }
    if (tag) {
        std::memcpy(tag, header.tag, kFileTagSize);
        // All kFileTagSize bytes are copied and the last is then overwritten, so tag must hold
        // kFileTagSize bytes, and a tag that fills every byte loses its last character.
        tag[kFileTagSize - 1] = '\0';
    }
    return 0;
}

int validateBlockHeader(const BlockHeader& header)
{
    if (header.type >= kBlockTypeCount) {
        RUN_LOG(LOG_ERROR, kLogSource, "block header type not exist! type:%u", header.type);
        return kBadBlockHeader;
    }
    if (header.blockSize > kMaxBlockSize || header.rawSize > kMaxBlockSize) {
        RUN_LOG(LOG_ERROR, kLogSource, "block header size invalid, blocksize %u rawSize %u defaultSize %u",
              header.blockSize, header.rawSize, kMaxBlockSize);
        return kBadBlockHeader;
    }
    if (header.compress != kStoredBlock && header.compress != kCompressedBlock) {
        RUN_LOG(LOG_ERROR, kLogSource, "block header error, compress flag %u not exist!", header.compress);
        return kBadBlockHeader;
    }
    return 0;
}

int readBlockHeaderNoWait(BlockHeader& header, FILE* file)
{
    unsigned char bytes[kBlockHeaderSize];
    // The bytes of a short read stay consumed, because the file position is not restored. Only a
    // stream error is logged.
    if (fread(bytes, 1, sizeof bytes, file) < sizeof bytes) {
        if (readNoWait(file) == kReadFailed) {
            RUN_LOG(LOG_ERROR, kLogSource, "read block header error");
            return kReadFailed;
        }
        return kEndOfData;
    }
    header = BlockHeader::decode(bytes);
    // An invalid header is logged twice: with its reason inside validateBlockHeader, and again
    // here.
    if (validateBlockHeader(header) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "validateBlockHeader fail");
        return kBadBlockHeader;
    }
    return 0;
}

int hasNewData(const char* filePath, const FileStatus& status)
{
    if (!filePath)
        return kOtherFailure;
    char path[platform::kPathBufferSize];
    if (!copyStorePath(filePath, path))
        return kOtherFailure;
    FILE* file = platform::openFile(path, "rb");
    if (!file) {
        RUN_LOG(LOG_ERROR, kLogSource, "fopen %s fail, errno %d", path, errno);
        return kOtherFailure;
    }
    int result = 0;
    // The file is opened afresh on each call and measured by seeking to its end.
    if (fseek(file, 0, SEEK_END) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "fseek fail, errno %d", errno);
        result = kOtherFailure;
    } else {
        long size = ftell(file);
        if (size < 0) {
            RUN_LOG(LOG_ERROR, kLogSource, "%s errno %d", path, errno);
            result = kOtherFailure;
        } else if (uint64_t(size) < status.offset) {
            RUN_LOG(LOG_ERROR, kLogSource, "%s file size %u ftell %u", path, status.offset, unsigned(size));
            result = 0;
        } else {
            result = uint64_t(size) != status.offset ? 1 : 0;
        }
    }
    // A failing fclose replaces the result, even a 1 already found.
    if (fclose(file) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "fclose %s fail errno %d", path, errno);
        return kOtherFailure;
    }
    return result;
}

int getFileSize(const char* filePath, uint64_t& size)
{
    if (!filePath)
        return kInvalidArgument;
    char path[platform::kPathBufferSize];
    if (!copyStorePath(filePath, path))
        return kPathTooLong;
    FILE* file = platform::openFile(path, "rb");
    if (!file) {
        RUN_LOG(LOG_ERROR, kLogSource, "open file %s fail", path);
        return kOpenFailed;
    }
    // Here the size is measured through the open stream rather than by seeking, and the file is
    // closed on this failure path too.
    if (!platform::openFileSize(file, size)) {
        RUN_LOG(LOG_ERROR, kLogSource, "_fstat %s fail, errno %d", path, errno);
        fclose(file);
        return kOtherFailure;
    }
    if (fclose(file) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "fclose %s fail, errno %d", path, errno);
        return kOtherFailure;
    }
    return 0;
}

bool copyStorePath(const char* path, char* buf)
{
    // The path goes in as an argument to "%s", so percent signs in it are copied as they stand.
    if (platform::formatPath(buf, "%s", path))
        return true;
    RUN_LOG(LOG_ERROR, kLogSource, "snprintf fail");
    return false;
}
