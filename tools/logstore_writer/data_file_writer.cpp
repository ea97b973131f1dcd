/*
 * Writes a data file in steps that each open, write and close it through writeAll. create
 * truncates the file and writes the file header, and the append calls add encoded blocks or raw
 * bytes at its end. Failures leave their message in m_error.
 */
#include "tools/logstore_writer/data_file_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/platform/directory.h"
#include "common/platform/file.h"

namespace lsw {

namespace {

bool writeAll(const std::string& path, const char* mode, const std::string& bytes, std::string& error)
{
    FILE* f = platform::openFile(path.c_str(), mode);
    if (!f) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (!ok)
        error = "cannot write " + path + ": " + std::strerror(errno);
    // A close failure is reported only when the write itself succeeded, so the first error is
    // kept.
    if (fclose(f) != 0 && ok) {
        error = "cannot close " + path + ": " + std::strerror(errno);
        ok = false;
    }
    return ok;
}

}  // namespace

bool DataFileWriter::create(const std::string& tag)
{
    size_t cut = m_path.find_last_of('/');
    if (cut != std::string::npos && cut > 0 && !platform::makeDirectories(m_path.substr(0, cut))) {
        m_error = "cannot create directory " + m_path.substr(0, cut) + ": " + std::strerror(errno);
        return false;
    }
    return writeAll(m_path, "wb", encodeFileHeader(tag), m_error);
}

bool DataFileWriter::appendBlock(const BlockSpec& spec)
{
    // No block is SIZE_MAX bytes long, so nothing is cut.
    return appendPartialBlock(spec, SIZE_MAX);
}

bool DataFileWriter::appendPartialBlock(const BlockSpec& spec, size_t bytes)
{
    std::string block;
    if (!encodeBlock(spec, block, m_error))
        return false;
    if (bytes < block.size())
        block.resize(bytes);
    return appendBytes(block);
}

bool DataFileWriter::appendBytes(const std::string& bytes)
{
    // Append mode would create a missing file without its header; checking first turns that into
    // an error.
    if (!platform::fileExists(m_path)) {
        m_error = m_path + " does not exist";
        return false;
    }
    return writeAll(m_path, "ab", bytes, m_error);
}

uint64_t DataFileWriter::size() const
{
    uint64_t s = 0;
    return platform::fileSize(m_path, s) ? s : 0;
}

}  // namespace lsw
