/*
 * Builds and tears down the summary builder, allocates the two block buffers it lends, and caches
 * one reader per device path and type letter. Readers hold only borrowed pointers to the lent
 * buffers, so the destructor destroys them before freeing those buffers.
 */
#include "condenser/mid_table.h"

#include <cstdlib>
#include <new>

#include "common/logstore/log_store_settings.h"
#include "common/runtime/run_log.h"

CMidTable::CMidTable()
    : m_fill([this](const std::string& statement, char kind, uint32_t rows) {
          return SendFillStatement(statement, kind, rows);
      })
{
}

CMidTable::~CMidTable()
{
    // Readers free only buffers they allocated themselves; the lent ones go after them.
    m_readers.clear();
    m_curDays.clear();
    free(m_compressBuffer);
    free(m_rawBuffer);
}

bool CMidTable::AllocBlockBuffers()
{
    if (m_compressBuffer && m_rawBuffer)
        return true;
    const uint32_t size = logstore::kMaxBlockSize;
    unsigned char* compressed = static_cast<unsigned char*>(malloc(size));
    unsigned char* raw = static_cast<unsigned char*>(malloc(size));
    // If either allocation fails, both are freed and the members stay null.
    if (!compressed || !raw) {
        free(compressed);
        free(raw);
        return false;
    }
    m_compressBuffer = compressed;
    m_rawBuffer = raw;
    return true;
}

CMidtableReader* CMidTable::GetReader(const std::string& devicePath, char type)
{
    // For example, "/logs/dev7" and 'F' give the key "/logs/dev7F".
    const std::string key = devicePath + type;
    auto found = m_readers.find(key);
    if (found != m_readers.end())
        return found->second.get();

    // The lent buffers are null when allocation failed; Init then makes the reader allocate its
    // own.
    std::unique_ptr<CMidtableReader> reader(
        new (std::nothrow) CMidtableReader(devicePath, type, m_compressBuffer, m_rawBuffer));
    if (!reader) {
        runLog().log(LOG_ERROR, "allco memory fialed");
        return nullptr;
    }
    // Nothing is cached on failure, so the next call tries again.
    if (reader->Init() != 0) {
        runLog().log(LOG_ERROR, "CMidtableReader init fialed");
        return nullptr;
    }
    CMidtableReader* result = reader.get();
    m_readers.emplace(key, std::move(reader));
    return result;
}
