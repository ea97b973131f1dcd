#pragma once
// CHxAccountFile: the account file in memory, its records brought to the current layout in file
// order. A file of an older version is written anew in the current version after it was read;
// the new file replaces the old one through a temporary file and a rename, so a crash leaves
// either the old or the new file whole.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bulkfeed/accounts/account_record.h"

class CHxAccountFile {
public:
    static constexpr int kOpenFailed = 10;    // the file cannot be opened
    static constexpr int kCutShort = 11;      // the header or a record is cut short
    static constexpr int kUnknownMagic = 13;  // the magic is none of the four

    CHxAccountFile() = default;
    explicit CHxAccountFile(std::string path) : m_path(std::move(path)) {}
    ~CHxAccountFile();
    CHxAccountFile(const CHxAccountFile&) = delete;
    CHxAccountFile& operator=(const CHxAccountFile&) = delete;

    void setPath(std::string path) { m_path = std::move(path); }
    const std::string& path() const { return m_path; }

    // Reads every record. 0, kOpenFailed, kCutShort or kUnknownMagic (the list is then empty).
    int loadAllRecords();

    const std::vector<AccountRecord>& records() const { return m_records; }
    size_t recordCount() const { return m_records.size(); }
    // The version of the file as last read (the current one once an older file was rewritten).
    uint32_t version() const { return m_version; }

    // Writes the records in the current version at path (through path + "_tmp" and a rename).
    // 0 or -1 (logged).
    int writeCurrent(const std::string& path) const;

private:
    int fail(int code);

    std::string m_path;
    uint32_t m_version = 0;
    std::vector<AccountRecord> m_records;
    FILE* m_file = nullptr;
};

// "<programDirectory>/config/syncaccount.dat" into buf (platform::kPathBufferSize bytes).
bool formatAccountListPath(char* buf, const char* programDirectory);
