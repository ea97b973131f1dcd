#pragma once
// What the fill writes into each kind of memory table (A, U, F, T): the columns a record is
// grouped by (the memory table's key columns and the five-minute slot, in the order of the
// statement's column list), the counters it adds, and the text of a folded row in the multi-row
// upsert. A statement names the same columns with the same values that one upsert per record
// named; its update clause adds the values of the row it came with, so that rows the server
// files under one key add up exactly as single records did.
#include <array>
#include <cstdint>
#include <string>

namespace memrows {

// Counters of action records (A and U).
struct ActionCounts {
    uint64_t recorded = 0, rejected = 0, virus = 0;
};
// Volumes of traffic records (F): sums of 64-bit values, kept exact in 128 bits as the memory
// table's decimal columns keep them; total is each record's up + down wrapped at 64 bits.
struct TrafficSums {
    unsigned __int128 up = 0, down = 0, total = 0;
};
// Online time (T).
struct OnlineSums {
    uint64_t seconds = 0;
};

// Each kind: kWords grouping words (the slot last, as the 32 bits of its int value), its sums,
// and its statement pieces.
struct ActionKind {
    static constexpr char kKind = 'A';
    static constexpr size_t kWords = 9;  // group, user, host, serv, app, private_type, index3, index4, slot
    using Key = std::array<uint32_t, kWords>;
    using Sums = ActionCounts;
    static const char* const kColumns;
    static const char* const kUpdate;
    static void appendRow(std::string& out, const Key& key, const Sums& sums, int day);
};

struct UrlKind {
    static constexpr char kKind = 'U';
    static constexpr size_t kWords = 8;  // group, user, host, serv, app, index1, index3, slot
    using Key = std::array<uint32_t, kWords>;
    using Sums = ActionCounts;
    static const char* const kColumns;
    static const char* const kUpdate;
    static void appendRow(std::string& out, const Key& key, const Sums& sums, int day);
};

struct TrafficKind {
    static constexpr char kKind = 'F';
    static constexpr size_t kWords = 7;  // group, user, host, serv, app, line_no, slot
    using Key = std::array<uint32_t, kWords>;
    using Sums = TrafficSums;
    static const char* const kColumns;
    static const char* const kUpdate;
    static void appendRow(std::string& out, const Key& key, const Sums& sums, int day);
};

struct OnlineKind {
    static constexpr char kKind = 'T';
    static constexpr size_t kWords = 6;  // group, user, host, serv, app, slot
    using Key = std::array<uint32_t, kWords>;
    using Sums = OnlineSums;
    static const char* const kColumns;
    static const char* const kUpdate;
    static void appendRow(std::string& out, const Key& key, const Sums& sums, int day);
};

// Decimal texts of numbers, appended.
void appendUnsigned(std::string& out, unsigned __int128 value);
void appendSigned(std::string& out, int32_t value);

}  // namespace memrows
