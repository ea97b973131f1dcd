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

}  // namespace
