#pragma once
// Writes one data file the way the log receiver does: a header once, then whole blocks appended.
// Every call opens, appends and closes, so a reader in the same process always sees whole writes.
#include <cstdint>
#include <string>

#include "tools/logstore_writer/block_encoder.h"

namespace lsw {

class DataFileWriter {
public:
    explicit DataFileWriter(std::string path) : m_path(std::move(path)) {}

    // Creates (or truncates) the file, with missing parent directories, and writes the header.
    bool create(const std::string& tag = "lsgen");
    // Appends one block at the end of the file. The file must exist (created here or earlier).
    bool appendBlock(const BlockSpec& spec);
    // Appends the first `bytes` bytes of the block only: a block the writer is still writing.
    // With bytes at least the block's size, the whole block is written.
    bool appendPartialBlock(const BlockSpec& spec, size_t bytes);
    // Appends raw bytes (the rest of a partial block, or garbage).
    bool appendBytes(const std::string& bytes);

    // Offset at which the next block will begin (the current file size), 0 if missing.
    uint64_t size() const;
    const std::string& path() const { return m_path; }
    const std::string& error() const { return m_error; }

private:
    std::string m_path;
    std::string m_error;
};

}  // namespace lsw
