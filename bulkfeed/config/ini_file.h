#pragma once
// CIniFile: the bulk loader's small configuration files (loadvars.inf, dbconf.ini,
// mysql_path.ini), held in memory line by line so that a file read and written again keeps its
// comments and its order. Lines end with "\r\n" on disk; reading accepts "\n" as well.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// One line of a section. A line that is not a key line keeps its whole text in key, with
// comment set to 1 and value empty.
struct s_ident {
    std::string key;
    std::string value;
    uint8_t comment = 0;
};

// One section; section 0 of a document is the note section "[note]", the lines before the first
// header, written without a header line.
struct s_key {
    std::string name;
    std::vector<s_ident> entries;
};

class CIniFile {
public:
    static constexpr size_t kPathSize = 256;
    static constexpr const char* kNoteSection = "[note]";
    static constexpr const char* kVariasSection = "varias";

    CIniFile();

    // The file that Read reads and Write writes by default. False (path unchanged) when the
    // name does not fit in kPathSize bytes.
    bool SetPath(const char* path);
    const char* Path() const { return m_path; }

    // Replaces the document by the file's lines; false (document unchanged) when it cannot be
    // opened.
    bool Read();
    // Writes the document to path, or to the stored path when path is null.
    bool Write(const char* path = nullptr);

    // Value of key in section; "" when either is missing. Names compare exactly, case included;
    // the note section is never found.
    std::string GetValue(const std::string& section, const std::string& key) const;
    // Leading decimal number of the key's value in section varias; 0 when missing or empty.
    int GetInt(const std::string& key) const;
    // Sets the key in section varias, which is appended when missing.
    bool SetValue(const std::string& key, const std::string& value);
    bool SetInt(const std::string& key, int value);

    const std::vector<s_key>& Sections() const { return m_sections; }

private:
    const s_key* FindSection(const std::string& name) const;
    void AddLine(s_key& section, const std::string& line) const;

    char m_path[kPathSize];
    std::vector<s_key> m_sections;
};
