#pragma once
// A small read-only INI reader: sections of "key = value" entries, names compared without regard
// to case, the first entry of a key winning. Comment lines ("#" or ";") are kept with the section
// that follows them. A store loaded again from an unchanged file keeps what it holds.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/config/block_alloc.h"
#include "common/config/ini_hash_table.h"

struct IniEntry {
    IniEntry* next;
    uint32_t hash;
    char folded[ini::kMaxFoldedName + 1];
    const char* text;   // "key = value", key as written
    const char* value;  // points into text
};

class IniSection {
public:
    static constexpr size_t kInitialBuckets = 10;

    explicit IniSection(const std::string& name);

    const std::string& name() const { return m_name; }  // as written in the file
    const std::string& comment() const { return m_comment; }
    // The value of key, or nullptr.
    const char* find(const char* key) const;
    const IniEntry* findEntry(const char* key) const;

    size_t entryCount() const { return m_entries.size(); }
    size_t entryBucketCount() const { return m_entries.bucketCount(); }

    // Used by the store while building the section.
    IniSection* next = nullptr;
    uint32_t hash = 0;
    char folded[ini::kMaxFoldedName + 1];

private:
    friend class IniStore;
    std::string m_name;
    std::string m_comment;
    ini::HashTable<IniEntry> m_entries{kInitialBuckets};
};

class IniStore {
public:
    static constexpr size_t kMaxLineLength = 65535;
    static constexpr size_t kInitialSectionBuckets = 50;

    IniStore();
    ~IniStore();
    IniStore(const IniStore&) = delete;
    IniStore& operator=(const IniStore&) = delete;

    // 0 when the store holds the file's contents (read again only when the name or the file's
    // modification time changed), -1 when the file cannot be opened or read, -2 when a section
    // or an entry cannot be stored (out of memory). After a failure the store is empty.
    int load(const std::string& fileName);
    void clear();

    const IniSection* findSection(const char* name) const;
    // The value text of key in section, or nullptr (also when section is nullptr).
    static const char* findEntry(const IniSection* section, const char* key);

    // Copies the value (or, when the section or key is missing, the default; nullptr as "") into
    // buffer, cut to size - 1 characters. Returns buffer; nullptr when size is 0.
    const char* get(const char* section, const char* key, char* buffer, size_t size,
                    const char* defaultValue) const;

    // The value of key in section "loger" as an unsigned 32-bit decimal number: the value text
    // (at most 31 characters) converted as by strtoul; 0 when empty or missing.
    uint32_t readInteger(const char* key) const;

    const std::string& fileName() const { return m_fileName; }
    const std::string& fileComment() const { return m_fileComment; }
    size_t sectionCount() const { return m_sectionTable.size(); }
    size_t sectionBucketCount() const { return m_sectionTable.bucketCount(); }

private:
    int parse(FILE* file);
    IniSection* openSection(const char* name, size_t length);
    bool addEntry(IniSection* section, const std::string& key, const std::string& value);

    std::string m_fileName;  // empty unless the store holds a file
    time_t m_mtime = 0;
    std::string m_fileComment;
    std::vector<std::unique_ptr<IniSection>> m_sections;
    ini::HashTable<IniSection> m_sectionTable{kInitialSectionBuckets};
    blockalloc m_memory;
};

// Conversion used by readInteger: strtoul with base 10 on a 32-bit unsigned long; a number too
// large gives 0xFFFFFFFF, a negative number wraps around as strtoul does.
uint32_t iniToUnsigned32(const char* text);
