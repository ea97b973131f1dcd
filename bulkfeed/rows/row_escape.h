#pragma once
// Texts in load-file rows. LOAD DATA reads a tab as the column separator, a newline as the row
// end and a backslash as the escape character, so these three are written as backslash pairs;
// every other byte (carriage return included) goes through unchanged.
#include <cstddef>
#include <string_view>

// The length of text without a last UTF-8 character that the text cuts short: when the last
// lead byte announces more (or fewer) bytes than follow it, the text ends before that lead
// byte. An ASCII last byte, or a text of continuation bytes only, keeps the whole length.
size_t trimIncompleteCharacter(std::string_view text);

// Bytes the escaped copy of text takes.
size_t escapedLength(std::string_view text);

// Writes the escaped copy of text into out, at most budget bytes, and returns the bytes written.
// A copy that does not fit ends before the byte that does not fit: never between the two bytes
// of an escape pair, and never inside a UTF-8 character.
size_t escapeInto(char* out, std::string_view text, size_t budget);
