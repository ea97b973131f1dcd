#pragma once
// Texts and content runs for generated records: words, paths and hosts mixed with tabs, line
// feeds, carriage returns, backslashes and multi-byte UTF-8, sometimes cut inside a character.
#include <cstdint>
#include <string>

#include "tools/logstore_writer/rng.h"

namespace lsw {

// A text without NUL bytes of at most maxLength bytes.
std::string randomText(Rng& rng, size_t maxLength);

// A text for a fixed field of width bytes: usually shorter than the field (so a NUL ends it),
// now and then exactly width bytes with no NUL.
std::string randomFieldText(Rng& rng, size_t width);

// Content bytes of varying length (0 included), now and then with a NUL inside.
std::string randomContent(Rng& rng, size_t maxLength);

// "HH:MM:SS" spread over the day, the day's first and last second included; now and then a
// text that is not a full time ("09:07").
std::string randomTimeOfDay(Rng& rng);

}  // namespace lsw
