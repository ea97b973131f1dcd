#pragma once
// Writes a whole log store tree from a seed: accounts, devices, days, log types, files, blocks
// and records, with damage placed on chosen blocks, and optionally a manifest of every record.
#include <cstdint>
#include <string>
#include <vector>

namespace lsw {

struct StoreOptions {
    std::string base;  // data root; the tree goes under base/log_data
    std::vector<std::string> accounts{"acct1"};
    std::vector<std::string> deviceIds{"1"};  // directories devid_<id>
    std::vector<int> days{20101015};
    std::string types = "ATFQWIS";
    uint32_t filesPerType = 1;
    uint32_t blocksPerFile = 2;
    uint32_t recordsPerBlock = 10;
    double compressedFraction = 0.5;  // share of blocks written compressed
    double foreignShare = 0;          // share of records of types without a layout
    uint64_t seed = 1;
    // Number of blocks, over the whole store, that get each kind of damage.
    uint32_t badCrcBlocks = 0;
    uint32_t badHeaderBlocks = 0;
    uint32_t pastEndBlocks = 0;
    uint32_t rawSizeBlocks = 0;
    // The last file of every type ends with a block whose body is only half written.
    bool halfWrittenLastBlock = false;
    // Continue existing stores: the last existing file of a type gets the first new blocks.
    bool append = false;
    std::string manifestPath;  // TSV of every record written; empty for none
    std::string tag = "lsgen";
};

struct StoreSummary {
    uint64_t files = 0;
    uint64_t blocks = 0;  // whole blocks, damaged ones included
    uint64_t records = 0;
    uint64_t damagedBlocks = 0;
    uint64_t partialBlocks = 0;
};

// Follows the store's contract (log_store_format.h): record numbers count from 1 for every
// device, day and log type (an appending run continues the count of the records already there),
// and the second header word of every record identifies its device within its account.
bool generateStore(const StoreOptions& options, StoreSummary& summary, std::string& error);

// The second header word of the records of a device: the id's decimal value when the id is a
// number that fits 32 bits, otherwise the CRC-32 of the id. generateStore refuses a device list
// in which two ids would share a word.
uint32_t deviceWordOf(const std::string& deviceId);

// Records in the whole blocks of a data file (0 for a missing or unreadable file).
uint32_t countRecords(const std::string& dataFilePath);

}  // namespace lsw
