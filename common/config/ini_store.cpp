/*
 * Loads an INI file into sections and entries and answers lookups by section and key, both matched
 * on folded names. load reads the file line by line through parse, which opens sections through
 * openSection and adds key/value lines through addEntry. Sections are owned by m_sections and
 * found through m_sectionTable. Entries and their text live in the block allocator m_memory and
 * are found through each section's table. Reloading the same unchanged file does nothing, and a
 * failed load leaves the store empty.
 */
#include "common/config/ini_store.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/platform/file.h"

namespace {

// Reads one line without its "\n". A line longer than maxLength keeps its first maxLength
// characters; the rest of it is skipped. False at the end of the file.
bool readLine(FILE* file, std::string& line, size_t maxLength)
{
    line.clear();
    int c = getc(file);
    if (c == EOF)
        return false;
    // Characters past maxLength are read and dropped, so the next call starts on the next line.
    while (c != EOF && c != '\n') {
        if (line.size() < maxLength)
            line.push_back(char(c));
        c = getc(file);
    }
    return true;
}

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

void dropLineEnds(std::string& text)
{
    while (!text.empty() && isLineEnd(text.back()))
        text.pop_back();
}

const char* const kSettingsSection = "loger";

}  // namespace

IniSection::IniSection(const std::string& name) : m_name(name)
{
    ini::foldName(name.c_str(), folded);
    hash = ini::elfHash(folded);
}

const IniEntry* IniSection::findEntry(const char* key) const
{
    char folded[ini::kMaxFoldedName + 1];
    ini::foldName(key, folded);
    return m_entries.find(folded, ini::elfHash(folded));
}

const char* IniSection::find(const char* key) const
{
    const IniEntry* entry = findEntry(key);
    return entry ? entry->value : nullptr;
}

IniStore::IniStore() = default;
IniStore::~IniStore() = default;

void IniStore::clear()
{
    m_fileName.clear();
    m_mtime = 0;
    m_fileComment.clear();
    m_sectionTable.reset();
    m_sections.clear();
    m_memory.freeAll();
}

int IniStore::load(const std::string& fileName)
{
    time_t mtime = 0;
    bool known = platform::modificationTime(fileName, mtime);
    // The same file with the same modification time stays as loaded; when the time cannot be read,
    // the file is always parsed again.
    if (known && !m_fileName.empty() && m_fileName == fileName && mtime == m_mtime)
        return 0;
    // The store is cleared before opening, so a file that cannot be opened leaves it empty with
    // -1.
    clear();
    FILE* file = platform::openFile(fileName.c_str(), "rb");
    if (!file)
        return -1;
    int rc;
    try {
        rc = parse(file);
    } catch (const std::bad_alloc&) {
        // -2 is returned both when a string allocation throws and when addEntry reports a failed
        // block allocation.
        rc = -2;
    }
    if (rc == 0 && ferror(file))
        rc = -1;  // opened but unreadable, a directory for example
    fclose(file);
    if (rc != 0) {
        // A partly parsed file is discarded.
        clear();
        return rc;
    }
    m_fileName = fileName;
    m_mtime = mtime;
    return 0;
}

int IniStore::parse(FILE* file)
{
    std::string line;
    std::string pending;  // comment lines waiting for the next section
    IniSection* current = nullptr;
    while (readLine(file, line, kMaxLineLength)) {
        const char* p = line.c_str();  // a NUL byte ends the line
        while (*p && isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (!*p)
            continue;
        if (*p == '#' || *p == ';') {
            std::string comment(p);
            dropLineEnds(comment);
            (current ? pending : m_fileComment) += comment + "\n";
            continue;
        }
        if (*p == '[') {
            // The name ends at the first "]" that ends the line.
            const char* name = p + 1;
            size_t length = strlen(name);
            // For "[a]b]" the first ']' is followed by 'b', so the name is "a]b". With no ']' at
            // the end, the name is the rest of the line.
            for (const char* close = strchr(name, ']'); close; close = strchr(close + 1, ']')) {
                if (close[1] == '\0' || isLineEnd(close[1])) {
                    length = size_t(close - name);
                    break;
                }
            }
            // Trailing line-end characters are removed from a name that runs to the end of the
            // line.
            while (length > 0 && isLineEnd(name[length - 1]))
                --length;
            current = openSection(name, length);
            if (!current)
                return -2;
            current->m_comment += pending;
            pending.clear();
            continue;
        }
        // Entries before the first section are ignored, as are lines without '=' or starting with
        // it.
        if (!current)
            continue;
        const char* equals = strchr(p, '=');
        if (!equals || equals == p)
            continue;
        std::string key(p, equals);
        // Only one space is trimmed on each side of '=': "name = x" followed by a carriage return
        // gives key "name" and value "x".
        if (key.back() == ' ')
            key.pop_back();
        const char* valueStart = equals + 1;
        if (*valueStart == ' ')
            ++valueStart;
        std::string value(valueStart);
        dropLineEnds(value);
        if (!addEntry(current, key, value))
            return -2;
    }
    return 0;
}

IniSection* IniStore::openSection(const char* name, size_t length)
{
    // The section is built first to get its folded name and hash. If a section of that name
    // exists, the new one is discarded and entries go to the existing one.
    auto section = std::make_unique<IniSection>(std::string(name, length));
    // A section written twice is one section; its later entries join the first.
    if (IniSection* existing = m_sectionTable.find(section->folded, section->hash))
        return existing;
    IniSection* raw = section.get();
    m_sections.push_back(std::move(section));
    // The table only points to the section; m_sections owns it.
    m_sectionTable.insert(raw);
    return raw;
}

bool IniStore::addEntry(IniSection* section, const std::string& key, const std::string& value)
{
    char folded[ini::kMaxFoldedName + 1];
    ini::foldName(key.c_str(), folded);
    uint32_t hash = ini::elfHash(folded);
    if (section->m_entries.find(folded, hash))
        return true;  // the first entry of a key wins
    // Key and value are stored together as one text. For key "a" and value "1" the text is "a =
    // 1", and value points 4 bytes in, past the key and " = ".
    std::string text = key + " = " + value;
    void* place = m_memory.alloc(sizeof(IniEntry));
    char* stored = place ? m_memory.copyText(text.data(), text.size()) : nullptr;
    if (!stored)
        return false;
    // The entry is built in block memory and never deleted on its own; m_memory.freeAll in clear
    // releases it with the rest.
    IniEntry* entry = new (place) IniEntry{};
    entry->hash = hash;
    memcpy(entry->folded, folded, sizeof folded);
    entry->text = stored;
    entry->value = stored + key.size() + 3;
    section->m_entries.insert(entry);
    return true;
}

const IniSection* IniStore::findSection(const char* name) const
{
    char folded[ini::kMaxFoldedName + 1];
    ini::foldName(name, folded);
    return m_sectionTable.find(folded, ini::elfHash(folded));
}

const char* IniStore::findEntry(const IniSection* section, const char* key)
{
    return section ? section->find(key) : nullptr;
}

const char* IniStore::get(const char* section, const char* key, char* buffer, size_t size,
                          const char* defaultValue) const
{
    // Without a buffer or room in it, nothing is written and nullptr is returned.
    if (!buffer || size == 0)
        return nullptr;
    const char* value = findEntry(findSection(section), key);
    if (!value)
        value = defaultValue ? defaultValue : "";
    // The value is cut to size - 1 characters so the terminator always fits.
    size_t length = strnlen(value, size - 1);
    memcpy(buffer, value, length);
    buffer[length] = '\0';
    return buffer;
}

uint32_t IniStore::readInteger(const char* key) const
{
    char text[32];
    get(kSettingsSection, key, text, sizeof text, "");
    return iniToUnsigned32(text);
}

uint32_t iniToUnsigned32(const char* text)
{
    const char* p = text;
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    // No digit after an optional sign gives 0; conversion stops at the first non-digit, so "12ab"
    // gives 12.
    if (!isdigit(static_cast<unsigned char>(*p)))
        return 0;
    uint64_t magnitude = 0;
    for (; isdigit(static_cast<unsigned char>(*p)); ++p) {
        magnitude = magnitude * 10 + uint64_t(*p - '0');
        // Checking after each digit keeps the 64-bit magnitude from overflowing.
        if (magnitude > UINT32_MAX)
            return UINT32_MAX;  // out of range, as strtoul reports it
    }
    // A negative value wraps modulo 2^32, so "-1" gives 4294967295.
    return negative ? uint32_t(0u - uint32_t(magnitude)) : uint32_t(magnitude);
}
