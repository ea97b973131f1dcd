#pragma once
// One load-file row, gathered as fixed parts (numbers and separators, formatted at once) and
// texts (escaped when the row is laid out). Laying out keeps the row within the row limit: when
// the whole row would be longer, the longest texts are cut, each at a character boundary and
// never inside an escape pair, so one oversized record costs its tail, not the load.
//
// Texts are views into the record; the builder holds them only until the row is laid out.
#include <cstddef>
#include <cstdint>
#include <string_view>

class CRowBuilder {
public:
    static constexpr size_t kMaxParts = 24;
    static constexpr size_t kFixedCapacity = 1024;

    void Start();

    // Appends formatted fixed text. False when it does not fit the fixed-part space (the row
    // cannot be built).
    bool Fixed(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Appends a text, escaped: it ends at its first NUL, and a last character that it cuts
    // short is left out.
    void Text(std::string_view text);
    // Appends a text, escaped, that keeps a cut last character: the texts whose bytes are
    // otherwise stored as they are.
    void PlainText(std::string_view text);

    struct Layout {
        size_t size = 0;      // bytes written; 0 when the fixed parts alone exceed the limit
        size_t fullSize = 0;  // bytes the row would take uncut
        bool cut = false;
    };
    // Writes the row into out (at least limit bytes), at most limit bytes long.
    Layout Compose(char* out, size_t limit) const;

    bool Failed() const { return m_failed; }
    size_t FixedSize() const { return m_fixedUsed; }

private:
    struct Part {
        bool fixed = false;
        uint32_t offset = 0;  // fixed: into m_fixed
        uint32_t length = 0;  // fixed: bytes in m_fixed
        std::string_view text;
        size_t escaped = 0;   // text: bytes of the escaped copy
    };
    void AddText(std::string_view text, bool trim);

    Part m_parts[kMaxParts];
    size_t m_count = 0;
    char m_fixed[kFixedCapacity];
    size_t m_fixedUsed = 0;
    bool m_failed = false;
};
