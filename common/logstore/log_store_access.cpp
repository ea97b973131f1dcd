// Data file and block headers, file sizes.
#include "common/logstore/log_store_access.h"

#include <cerrno>
#include <cstring>

#include "common/platform/file.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

#define LSLOG(level, ...) SHARED_LOG((level), "logreaderutility", __VA_ARGS__)

using namespace logstore;

int readNoWait(FILE* file)
{
    if (ferror(file)) {
        LSLOG(LOG_ERROR, "readNoWait fail errno %d", errno);
        return kReadFailed;
    }
    return kEndOfData;
}

int getFileHeader(FILE* file, char* tag)
{
    unsigned char bytes[kFileHeaderSize];
    size_t nread = fread(bytes, 1, sizeof bytes, file);
    if (nread < sizeof bytes) {
        LSLOG(LOG_ERROR, "read file header fail sizoef(fh) %d nread %d", int(sizeof bytes), int(nread));
        return kEndOfData;
    }
    FileHeader header = FileHeader::decode(bytes);
    if (header.flag != kFileHeaderFlag) {
        LSLOG(LOG_ERROR, "file header not match, flag, E:%X F:%X", kFileHeaderFlag, header.flag);
        return kEndOfData;
    }
    if (tag) {
        std::memcpy(tag, header.tag, kFileTagSize);
        tag[kFileTagSize - 1] = '\0';
    }
    return 0;
}

int validateBlockHeader(const BlockHeader& header)
{
    if (header.type >= kBlockTypeCount) {
        LSLOG(LOG_ERROR, "block header type not exist! type:%u", header.type);
        return kBadBlockHeader;
    }
    if (header.blockSize > kMaxBlockSize || header.rawSize > kMaxBlockSize) {
        LSLOG(LOG_ERROR, "block header size invalid, blocksize %u rawSize %u defaultSize %u",
              header.blockSize, header.rawSize, kMaxBlockSize);
        return kBadBlockHeader;
    }
    if (header.compress != kStoredBlock && header.compress != kCompressedBlock) {
        LSLOG(LOG_ERROR, "block header error, compress flag %u not exist!", header.compress);
        return kBadBlockHeader;
    }
    return 0;
}

int readBlockHeaderNoWait(BlockHeader& header, FILE* file)
{
    unsigned char bytes[kBlockHeaderSize];
    if (fread(bytes, 1, sizeof bytes, file) < sizeof bytes) {
        if (readNoWait(file) == kReadFailed) {
            LSLOG(LOG_ERROR, "read block header error");
            return kReadFailed;
        }
        return kEndOfData;
    }
    header = BlockHeader::decode(bytes);
    if (validateBlockHeader(header) != 0) {
        LSLOG(LOG_ERROR, "validateBlockHeader fail");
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
    FILE* file = fopen(path, "rb+");
    if (!file) {
        LSLOG(LOG_ERROR, "fopen %s fail, errno %d", path, errno);
        return kOtherFailure;
    }
    int result = 0;
    if (fseek(file, 0, SEEK_END) != 0) {
        LSLOG(LOG_ERROR, "fseek fail, errno %d", errno);
        result = kOtherFailure;
    } else {
        long size = ftell(file);
        if (size < 0) {
            LSLOG(LOG_ERROR, "%s errno %d", path, errno);
            result = kOtherFailure;
        } else if (uint64_t(size) < status.offset) {
            LSLOG(LOG_ERROR, "%s file size %u ftell %u", path, status.offset, unsigned(size));
            result = 0;
        } else {
            result = uint64_t(size) != status.offset ? 1 : 0;
        }
    }
    if (fclose(file) != 0) {
        LSLOG(LOG_ERROR, "fclose %s fail errno %d", path, errno);
        return kOtherFailure;
    }
    return result;
}

int getFileSize(const char* filePath, uint64_t& size)
{
    if (!filePath)
        return kMissingArgument;
    char path[platform::kPathBufferSize];
    if (!copyStorePath(filePath, path))
        return kPathTooLong;
    FILE* file = fopen(path, "rb+");
    if (!file) {
        LSLOG(LOG_ERROR, "open file %s fail", path);
        return kOpenFailed;
    }
    if (!platform::openFileSize(file, size)) {
        LSLOG(LOG_ERROR, "_fstat %s fail, errno %d", path, errno);
        fclose(file);
        return kOtherFailure;
    }
    if (fclose(file) != 0) {
        LSLOG(LOG_ERROR, "fclose %s fail, errno %d", path, errno);
        return kOtherFailure;
    }
    return 0;
}

bool copyStorePath(const char* path, char* buf)
{
    if (platform::formatPath(buf, "%s", path))
        return true;
    LSLOG(LOG_ERROR, "snprintf fail");
    return false;
}
