#pragma once
// One hand-built record of every type with a layout, for the formatter's tests. Every number
// field holds its own payload offset (u16 fields too), so a row shows at a glance which field
// went into which column; the 64-bit fields carry a high word as well. The texts can be replaced
// by offset; a content field's length word follows its text.
#include <cstdint>
#include <map>
#include <string>

// Texts to put in place of the sample ones, by payload offset.
using SampleTexts = std::map<uint32_t, std::string>;

constexpr uint32_t kSampleSecondWord = 1003;
constexpr uint32_t kSampleEventTime = 1287145655;  // 2010-10-15 12:27:35 UTC

// The payload of a record of type with record number number.
std::string samplePayload(uint32_t type, uint32_t number, const SampleTexts& texts = {});
