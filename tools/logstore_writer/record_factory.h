#pragma once
// Payloads of every record type that the log types of the store hold, drawn from a seeded
// generator, together with the values they carry so tests can compute expectations directly.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/logstore_writer/block_encoder.h"
#include "tools/logstore_writer/rng.h"

namespace lsw {

// The values of a generated record that summaries and load rows depend on. "-" in the manifest
// for fields that the record type does not carry.
struct RecordFacts {
    uint32_t type = 0;
};

struct GeneratedRecord {
    Record record;
    RecordFacts facts;
};

// Record types a log type letter holds ("A": 2, 7, 8, 9, 10; "T": 6, 15; ...).
std::vector<uint32_t> recordTypesOf(char logType);

// A record of log type logType; number is written as the first header word.
GeneratedRecord makeRecord(char logType, uint32_t number, Rng& rng);

}  // namespace lsw
