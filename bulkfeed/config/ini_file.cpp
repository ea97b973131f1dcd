/*
 * Holds an INI file as a list of sections whose first entry is always the unnamed note section,
 * the lines before any header. Read replaces the whole list from the file, Write puts it back with
 * CRLF line ends in a form that Read returns unchanged, GetValue reads any named section, and
 * GetInt, SetValue and SetInt work on the first section named kVariasSection.
 */
#include "bulkfeed/config/ini_file.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/platform/file.h"

#include "common/platform/clock.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string trim(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Reads until fread gives 0, then uses ferror to tell a read error from the end of the file.
bool readWholeFile(FILE* file, std::string& text)
{
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file)) > 0)
        text.append(buf, n);
    return !ferror(file);
}

bool writeLine(FILE* file, const std::string& line)
{
    return fwrite(line.data(), 1, line.size(), file) == line.size() && fwrite("\r\n", 1, 2, file) == 2;
}

// A line that begins with "[" and has its first "]" at position 2 or later.
bool isSectionHeader(const std::string& line)
{
    size_t close = line.find(']');
    return !line.empty() && line[0] == '[' && close != std::string::npos && close >= 2;
}

// A key line whose text would read back as a section header (the line " [a]b = 1" holds the key
// "[a]b") keeps a leading blank, so that writing and reading again keeps the entry where it was.
std::string lineOf(const s_ident& entry)
{
    if (entry.comment)
        return entry.key;
    std::string line = entry.key + " = " + entry.value;
    return isSectionHeader(line) ? " " + line : line;
}

}  // namespace

CIniFile::CIniFile()
{
    m_path[0] = '\0';
    m_sections.push_back(s_key{kNoteSection, {}});
}

bool CIniFile::SetPath(const char* path)
{
    // The length must leave room for the terminating NUL in the fixed buffer.
    if (!path || strlen(path) >= kPathSize)
        return false;
    strcpy(m_path, path);
    return true;
}

void CIniFile::AddLine(s_key& section, const std::string& line) const
{
    // A header was already taken out; a key line has "=" after its first character.
    size_t eq = line.find('=');
    // A key needs at least one character before its first "=": "=x" and lines without "=" are kept
    // whole as comment entries with an empty value, so Write can give them back as they were.
    if (eq != std::string::npos && eq >= 1)
        section.entries.push_back(s_ident{trim(line.substr(0, eq)), trim(line.substr(eq + 1)), 0});
    else
        section.entries.push_back(s_ident{line, "", 1});
}

bool CIniFile::Read()
{
    FILE* file = platform::openFile(m_path, "rb");
    if (!file)
        return false;
    std::string text;
    bool ok = readWholeFile(file, text);
    fclose(file);
    // A read failure returns before m_sections is cleared, so the previous contents stay.
    if (!ok)
        return false;

    m_sections.clear();
    s_key current{kNoteSection, {}};
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line;
        if (end == std::string::npos) {
            line = text.substr(pos);
            pos = text.size();
        } else {
            line = text.substr(pos, end - pos);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            pos = end + 1;
        }
        if (isSectionHeader(line)) {
            m_sections.push_back(std::move(current));
            // The name is the text between "[" and the first "]", and anything after the "]" is
            // dropped; the section gathered so far, starting with the note section, was stored
            // just before.
            current = s_key{line.substr(1, line.find(']') - 1), {}};
        } else {
            AddLine(current, line);
        }
    }
    m_sections.push_back(std::move(current));
    return true;
}

bool CIniFile::Write(const char* path)
{
    FILE* file = platform::openFile(path ? path : m_path, "wb");
    if (!file)
        return false;
    bool ok = true;
    const s_key* note = m_sections.empty() ? nullptr : &m_sections[0];
    // With no note lines a dated "// write by" line is written, which a later Read keeps as a
    // comment entry of the note section.
    if (!note || note->entries.empty()) {
        struct tm t = platform::localTime(platform::now());
        char date[128];
        if (strftime(date, sizeof date, "%A, %B %d, %Y", &t) == 0)
            date[0] = '\0';
        ok = writeLine(file, std::string("// write by ") + date);
    } else {
        for (const s_ident& entry : note->entries)
            ok = ok && writeLine(file, lineOf(entry));
    }
    // Each section is its header and its entries; a section ending in "a = 1" gets an empty line,
    // which reads back as a comment entry of that section, and on the next write its length of 0
    // keeps a second separator out.
    for (size_t i = 1; i < m_sections.size(); ++i) {
        const s_key& section = m_sections[i];
        std::string last = "[" + section.name + "]";
        ok = ok && writeLine(file, last);
        for (const s_ident& entry : section.entries) {
            last = lineOf(entry);
            ok = ok && writeLine(file, last);
        }
        // A section that ends with an empty (or one-character) line gets no separator of its own,
        // so a file written here reads and writes back unchanged.
        if (last.size() > 1)
            ok = ok && writeLine(file, "");
    }
    if (fclose(file) != 0)
        ok = false;
    return ok;
}

const s_key* CIniFile::FindSection(const std::string& name) const
{
    // Starts at 1 so the note section is never found by name; with duplicate section names the
    // first one wins.
    for (size_t i = 1; i < m_sections.size(); ++i)
        if (m_sections[i].name == name)
            return &m_sections[i];
    return nullptr;
}

std::string CIniFile::GetValue(const std::string& section, const std::string& key) const
{
    const s_key* found = FindSection(section);
    if (!found)
        return "";
    for (const s_ident& entry : found->entries)
        if (!entry.comment && entry.key == key)
            return entry.value;
    return "";
}

int CIniFile::GetInt(const std::string& key) const
{
    std::string value = GetValue(kVariasSection, key);
    if (value.empty())
        return 0;
    // atoi without its undefined overflow: out-of-range numbers stop at the int limits.
    long long number = strtoll(value.c_str(), nullptr, 10);
    // strtoll gave 0 for text such as "abc"; "99999999999" is clipped here to INT_MAX.
    if (number > INT_MAX)
        return INT_MAX;
    if (number < INT_MIN)
        return INT_MIN;
    return int(number);
}

bool CIniFile::SetValue(const std::string& key, const std::string& value)
{
    for (size_t i = 1; i < m_sections.size(); ++i) {
        s_key& section = m_sections[i];
        if (section.name != kVariasSection)
            continue;
        for (s_ident& entry : section.entries) {
            if (!entry.comment && entry.key == key) {
                entry.value = value;
                return true;
            }
        }
        // The key was not in the first such section, so it is appended there; only when no section
        // has that name is a new one added at the end.
        section.entries.push_back(s_ident{key, value, 0});
        return true;
    }
    m_sections.push_back(s_key{kVariasSection, {s_ident{key, value, 0}}});
    return true;
}

bool CIniFile::SetInt(const std::string& key, int value)
{
    // 16 bytes hold the longest 32-bit int, "-2147483648", with its NUL.
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    return SetValue(key, text);
}
