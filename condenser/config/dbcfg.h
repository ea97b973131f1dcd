#pragma once
// The configuration store as an SQLite file: table "records" of (key, value) rows plus one row
// "$$checksum$$" holding the decimal checksum of all the others.
#include <string>

#include "condenser/config/cfgbase.h"

class dbcfg : public cfgbase {
public:
    bool load(const std::string& path) override;
    bool save(const std::string& path) override;
    bool restore(const std::string& path) override;
    bool backup(const std::string& path) override;

    // Why the last load, save, restore or backup failed ("Read records table failed!", ...);
    // these are never logged.
    const std::string& lastError() const { return m_lastError; }

    static constexpr const char* kChecksumKey = "$$checksum$$";
    static constexpr int kBusyTimeoutMs = 10000;

private:
    bool copy(const std::string& source, const std::string& destination);

    std::string m_lastError;
};
