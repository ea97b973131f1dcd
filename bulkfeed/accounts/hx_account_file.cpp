/*
 * Reads the account file's header and records, bringing each record to the current layout in file
 * order, and writes an older file anew in the current version. loadAllRecords holds the FILE
 * handle only while reading; fail and the destructor close it on the exit paths, and every read
 * failure leaves the list empty. writeCurrent works only from the records in memory and reaches
 * the final path only through a temporary file, a flush to disk and a rename.
 */
#include "bulkfeed/accounts/hx_account_file.h"

#include <cerrno>
#include <cstring>

#include "common/logstore/byte_codec.h"
#include "common/platform/file.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"

using namespace accountfile;

namespace {

const char* const kLogSource = "hxaccountfile";

std::string directoryOf(const std::string& path)
{
    size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string(".") : cut == 0 ? std::string("/") : path.substr(0, cut);
}

}  // namespace

CHxAccountFile::~CHxAccountFile()
{
    if (m_file)
        fclose(m_file);
}

// Shared exit for read errors: closes the open file and empties the list, so a caller never sees
// records from a half-read file, then passes the code back.
int CHxAccountFile::fail(int code)
{
    if (m_file) {
        fclose(m_file);
        m_file = nullptr;
    }
    m_records.clear();
    return code;
}

int CHxAccountFile::loadAllRecords()
{
    m_records.clear();
    if (m_file) {
        fclose(m_file);
        m_file = nullptr;
    }
    m_file = platform::openFile(m_path, "rb");
    if (!m_file)
        return kOpenFailed;
    unsigned char header[kHeaderSize];
    if (fread(header, 1, sizeof header, m_file) != sizeof header)
        return fail(kCutShort);
    const uint32_t magic = decodeU32(header);
    // The count is taken as signed, so a count field that reads negative gives no loop turns and
    // an empty list with result 0.
    const int32_t count = int32_t(decodeU32(header + 4));
    uint32_t recordSize = 0;
    uint32_t version = 0;
    // recordSizeOf maps the magic and the third header word to that layout's record size and to
    // the file's version; a pair it does not know ends the load with kUnknownMagic.
    if (!recordSizeOf(magic, decodeU32(header + 8), recordSize, version))
        return fail(kUnknownMagic);
    m_version = version;

    // One buffer of the file's record size is reused for every record; each is converted into a
    // fresh current-layout record appended to the list.
    std::vector<unsigned char> record(recordSize);
    for (int32_t i = 0; i < count; ++i) {
        if (fread(record.data(), 1, recordSize, m_file) != recordSize)
            return fail(kCutShort);
        m_records.emplace_back();
        toCurrentLayout(record.data(), recordSize, m_records.back());
    }
    fclose(m_file);
    m_file = nullptr;

    if (m_version != kVersionCurrent) {
        // A failed rewrite leaves the old file, which is read and converted again next time.
        if (writeCurrent(m_path) != 0)
            RUN_LOG(LOG_ERROR, kLogSource, "rewrite %s in version %u fail", m_path.c_str(), kVersionCurrent);
        m_version = kVersionCurrent;
    }
    return 0;
}

int CHxAccountFile::writeCurrent(const std::string& path) const
{
    const std::string tmp = path + "_tmp";
    FILE* file = platform::openFile(tmp, "wb");
    if (!file) {
        RUN_LOG(LOG_ERROR, kLogSource, "open %s fail, errno %d", tmp.c_str(), errno);
        return -1;
    }
    unsigned char header[kHeaderSize] = {};
    encodeU32(header, kMagicCurrent);
    encodeU32(header + 4, uint32_t(m_records.size()));
    encodeU32(header + 8, kVersionCurrent);
    bool ok = fwrite(header, 1, sizeof header, file) == sizeof header;
    for (size_t i = 0; ok && i < m_records.size(); ++i)
        ok = fwrite(m_records[i].data(), 1, kRecordSize, file) == kRecordSize;
    if (!ok)
        RUN_LOG(LOG_ERROR, kLogSource, "fwrite %s fail errno %d", tmp.c_str(), errno);
    // Forcing the data to disk before the rename keeps a crash from leaving a renamed file whose
    // contents never reached the disk.
    if (ok && platform::commitToDisk(file) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "_commit %s fail errno %d", tmp.c_str(), errno);
        ok = false;
    }
    // A close error is logged only when nothing failed before, so the log names the first failure.
    if (fclose(file) != 0 && ok) {
        RUN_LOG(LOG_ERROR, kLogSource, "fclose %s fail errno %d", tmp.c_str(), errno);
        ok = false;
    }
    if (!ok) {
        platform::removeFile(tmp);
        return -1;
    }
    if (platform::renameFile(tmp, path) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "rename %s to %s fail errno %d", tmp.c_str(), path.c_str(), errno);
        platform::removeFile(tmp);
        return -1;
    }
    // Flushes the directory so the rename itself survives a crash: "/a/b.dat" flushes "/a",
    // "/b.dat" flushes "/", a bare "b.dat" flushes ".".
    platform::commitDirectory(directoryOf(path));
    return 0;
}

bool formatAccountListPath(char* buf, const char* programDirectory)
{
    return platform::formatPath(buf, "%s\\config\\syncaccount.dat", programDirectory);
}
