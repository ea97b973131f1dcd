/*
 * Builds random byte strings for generated records by joining pieces from a fixed list: words,
 * hosts, paths, whitespace, control characters, backslashes and multi-byte UTF-8. randomText is
 * the base. randomFieldText and randomContent wrap it for fixed-width fields and content runs, and
 * randomTimeOfDay draws time texts. Every draw comes from the caller's Rng, so the same seed and
 * call order give the same texts.
 */
#include "tools/logstore_writer/random_text.h"

#include <cstdio>

namespace lsw {

namespace {

const char* const kPieces[] = {
    "www.example.com", "/index.html", "mail.corp.local", "GET", "POST", "user", "alice", "bob",
    "report 2010", "?q=a&b=c", " ", " ", "-", "_", "0123",
    "\t", "\n", "\r", "\\", "C:\\temp\\file.txt",
    "\xC3\xA9t\xC3\xA9",            // 2-byte characters
    "\xE4\xB8\xAD\xE6\x96\x87",     // 3-byte characters
    "\xF0\x9F\x98\x80",             // a 4-byte character
    "na\xC3\xAFve",
};
constexpr size_t kPieceCount = sizeof kPieces / sizeof kPieces[0];

// Lead bytes of characters 2, 3 and 4 bytes long, with their continuation bytes.
const char* const kWideCharacters[] = {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};

}  // namespace

std::string randomText(Rng& rng, size_t maxLength)
{
    std::string text;
    // The target is uniform in 0..maxLength, so maxLength 0 gives an empty text.
    size_t target = rng.below(uint32_t(maxLength + 1));
    while (text.size() < target) {
        std::string piece = kPieces[rng.below(kPieceCount)];
        // The loop stops at the first piece that would overrun rather than trying another, so
        // texts often fall short of the target.
        if (text.size() + piece.size() > target)
            break;
        text += piece;
    }
    // Now and then the text ends inside a multi-byte character.
    if (rng.chance(0.12)) {
        std::string wide = kWideCharacters[rng.below(3)];
        // keep lies in 1..size-1, so the tail is always cut inside the character: a 3-byte
        // character gives below(2), so keep is 1 or 2.
        size_t keep = 1 + rng.below(uint32_t(wide.size() - 1));
        if (text.size() + keep <= maxLength)
            text += wide.substr(0, keep);
    }
    return text;
}

std::string randomFieldText(Rng& rng, size_t width)
{
    if (width > 0 && rng.chance(0.03)) {
        std::string full;
        // The loop runs until the text reaches width bytes and the result is then cut to exactly
        // width, which may split a multi-byte character.
        while (full.size() < width)
            full += kPieces[rng.below(kPieceCount)];
        return full.substr(0, width);
    }
    // This leaves one byte of the field free for the terminating NUL; width 0 gives an empty text.
    return randomText(rng, width ? width - 1 : 0);
}

std::string randomContent(Rng& rng, size_t maxLength)
{
    if (rng.chance(0.15))
        return {};
    std::string content = randomText(rng, maxLength);
    if (content.size() > 2 && rng.chance(0.05))
        content[rng.below(uint32_t(content.size()))] = '\0';
    return content;
}

std::string randomTimeOfDay(Rng& rng)
{
    uint32_t pick = rng.below(100);
    if (pick == 0)
        return "00:00:00";
    if (pick == 1)
        return "23:59:59";
    if (pick == 2)
        return "09:07";
    uint32_t second = rng.below(86400);
    char text[16];
    // For example, second 3725 gives 01:02:05.
    snprintf(text, sizeof text, "%02u:%02u:%02u", second / 3600, second / 60 % 60, second % 60);
    return text;
}

}  // namespace lsw
