// Escaping of row texts and the trim of a cut last character: the trim finds exactly the
// characters cut short, and a copy cut to a budget never splits an escape pair or a character.
#include <gtest/gtest.h>

#include <string>

#include "bulkfeed/rows/row_escape.h"

namespace {

struct TrimCase {
    const char* name;
    std::string text;
    size_t kept;
};

TEST(RowEscape, TrimLeavesOutOnlyACutLastCharacter)
{
    const TrimCase cases[] = {
        {"empty", "", 0},
        {"ASCII", "abc", 3},
        {"whole two-byte character", "a\xC3\xA9", 3},
        {"whole three-byte character", "a\xE4\xB8\xAD", 4},
        {"whole four-byte character", "a\xF0\x9F\x98\x80", 5},
        {"lead byte of two alone", "ab\xC3", 2},
        {"three-byte character missing one", "ab\xE4\xB8", 2},
        {"four-byte character missing two", "ab\xF0\x9F", 2},
        {"lead byte followed by too many continuations", "a\xC3\xA9\xA9", 1},
        {"continuation bytes only", "\x80\x81\x82", 3},
        {"lead byte alone", "\xC3", 0},
        {"CR at the end", "a\r", 2},
    };
    for (const TrimCase& c : cases)
        EXPECT_EQ(trimIncompleteCharacter(c.text), c.kept) << c.name;
}

TEST(RowEscape, EscapesTabNewlineAndBackslashOnly)
{
    const std::string text = "a\tb\nc\\d\re\x01\xFF";
    char out[64];
    size_t n = escapeInto(out, text, sizeof out);
    EXPECT_EQ(std::string(out, n), "a\\tb\\nc\\\\d\re\x01\xFF");
    EXPECT_EQ(escapedLength(text), n);
}

struct CutCase {
    const char* name;
    std::string text;
    size_t budget;
    std::string copy;
};

TEST(RowEscape, CutCopyEndsAtABoundary)
{
    const CutCase cases[] = {
        {"fits exactly", "ab\\", 4, "ab\\\\"},
        {"escape pair would be split", "ab\\", 3, "ab"},
        {"tab pair would be split", "\t\t", 3, "\\t"},
        {"two-byte character would be split", "ab\xC3\xA9", 3, "ab"},
        {"three-byte character would be split", "a\xE4\xB8\xAD", 3, "a"},
        {"four-byte character would be split", "a\xF0\x9F\x98\x80", 4, "a"},
        {"backslash before a split character stays whole", "\\\xC3\xA9", 3, "\\\\"},
        {"no room", "abc", 0, ""},
        {"stray continuation bytes are not backed over further than a character",
         "\x80\x80\x80\x80\x80\x80", 5, "\x80\x80"},
    };
    for (const CutCase& c : cases) {
        char out[64];
        size_t n = escapeInto(out, c.text, c.budget);
        EXPECT_EQ(std::string(out, n), c.copy) << c.name;
        EXPECT_LE(n, c.budget) << c.name;
    }
}

// Fault caught: a byte that needs escaping missed, or a look-alike byte escaped, when texts
// are scanned several bytes at a time: each of the three bytes at every position of a long
// text, among neighbours that differ from them in one bit (0x08, 0x0B, 0x89, 0x5D, 0xDC).
TEST(RowEscape, LongTextsEscapeEveryPairWherever)
{
    const std::string filler = "a\x08\x0B\x89]\xDCz[\x01 0123456789";
    for (char special : {'\t', '\n', '\\'}) {
        const std::string pair = special == '\t' ? "\\t" : special == '\n' ? "\\n" : "\\\\";
        for (size_t at = 0; at < 40; ++at) {
            std::string text = filler.substr(0, at % filler.size());
            while (text.size() < at)
                text += 'b';
            const std::string before = text;
            text += special;
            text += "tail of the text";
            const std::string expected = before + pair + "tail of the text";
            char out[128];
            EXPECT_EQ(escapedLength(text), expected.size()) << at;
            EXPECT_EQ(std::string(out, escapeInto(out, text, sizeof out)), expected) << at;
            // Cut at the pair: it is left out whole.
            EXPECT_EQ(std::string(out, escapeInto(out, text, at + 1)), before) << at;
            EXPECT_EQ(std::string(out, escapeInto(out, text, at + 2)), before + pair) << at;
            EXPECT_EQ(std::string(out, escapeInto(out, text, at)), before) << at;
        }
    }
}

}  // namespace
