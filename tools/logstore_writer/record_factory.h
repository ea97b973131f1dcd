#pragma once
// Payloads of every record type that the log types of the store hold, drawn from a seeded
// generator with the real layouts, together with the values they carry so tests can compute
// expected summaries and rows directly from what was written.
//
// Checksums and hosts come from a small population so that aggregation collapses rows; action
// results are mostly 3, 2 and 4 with a few others; times of day spread over the whole day;
// texts hold tabs, newlines, backslashes and multi-byte UTF-8, some cut inside a character.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/logstore_writer/block_encoder.h"
#include "tools/logstore_writer/rng.h"

namespace lsw {

// Service checksums with a meaning to the summary builder: action records of this service with
// a non-zero index1 are also counted per application, online time of the other is passed over.
constexpr uint32_t kServCrcCountedPerApp = 0xC3993951u;
constexpr uint32_t kServCrcNotTimed = 0xCB7741C5u;

// What a generated record carries. Only the groups its type has are meaningful; the manifest
// writes "-" for the others.
struct RecordFacts {
    uint32_t type = 0;
    uint32_t word1 = 0, word2 = 0;
    bool hasIdentity = false;  // action, traffic and online-time records
    uint32_t userCrc = 0, groupCrc = 0, hostIp = 0, servCrc = 0, appCrc = 0;
    bool hasTime = false;
    std::string time;  // time-of-day text as written
    bool isAction = false;
    uint32_t privateType = 0;
    int32_t result = 0;
    uint32_t index1 = 0, index3 = 0, index4 = 0;
    bool isTraffic = false;
    uint32_t lineNo = 0;
    uint64_t up = 0, down = 0;
    bool isOnline = false;
    uint32_t seconds = 0;
};

struct GeneratedRecord {
    Record record;
    RecordFacts facts;
};

// Record types a log type letter holds ("A": 2, 7, 8, 9, 10; "T": 6, 15; ...).
std::vector<uint32_t> recordTypesOf(char logType);

struct RecordMix {
    double foreignShare = 0;  // share of records of types without a layout (0, 5, 12, 13, 16)
    // The second header word: it identifies the device within its account (the store's
    // contract, log_store_format.h), so every record of one device carries the same value.
    uint32_t deviceWord = 1;
};

// A record of log type logType; number is written as the first header word, mix.deviceWord as
// the second.
GeneratedRecord makeRecord(char logType, uint32_t number, Rng& rng, const RecordMix& mix = {});

// Manifest columns for the facts, after the framing columns.
std::string factsHeader();
std::string formatFacts(const RecordFacts& facts);
// Parses the columns formatFacts wrote (from the given fields onwards). False when malformed.
bool parseFacts(const std::vector<std::string>& fields, size_t first, RecordFacts& facts);

}  // namespace lsw
