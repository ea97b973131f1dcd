#pragma once
// A small key/value store kept in a file, guarded by a checksum over its entries, a lock file
// (path + ".lck") and a backup copy (path + ".bak"). Derived classes supply the file format.
#include <cstdint>
#include <map>
#include <string>

class cfgbase {
public:
    virtual ~cfgbase() = default;

    // XOR of every key and value byte, in key order, into the four bytes of 0x95279527
    // (little-endian) with one running index; the empty map gives 0x95279527.
    virtual uint32_t checksum() const;

    // Each reads into or writes from the map; true on success. load is true exactly when the
    // stored checksum matches the entries read.
    virtual bool load(const std::string& path) = 0;
    virtual bool save(const std::string& path) = 0;
    virtual bool restore(const std::string& path) = 0;  // path + ".bak" -> path
    virtual bool backup(const std::string& path) = 0;   // path -> path + ".bak"

    // Reads the store under its lock, falling back to the backup copy when the store cannot be
    // read or its checksum does not match. False (with an empty map) when neither is usable.
    bool open(const std::string& path);

    // False for an empty key or one not in the map.
    bool getString(const std::string& key, std::string& value) const;
    // As getString, the value read in base 10 (leading sign and digits; other text gives 0).
    bool getInt(const std::string& key, int& value) const;
    // False for an empty key.
    bool setString(const std::string& key, const std::string& value);

    void clear() { m_map.clear(); }
    const std::map<std::string, std::string>& entries() const { return m_map; }

    static constexpr uint32_t kChecksumSeed = 0x95279527u;

protected:
    std::map<std::string, std::string> m_map;  // std::string orders by unsigned bytes
    uint32_t m_checksum = 0;                   // as stored in the file
};
