#pragma once
// Writes the account file "syncaccount.dat" as the component that owns it does, in any of its
// versions (4096, 8192, 12288, 12800 and the current 13056), so that tests and the demo can give
// the loader accounts, and old files to convert. The format is the loader's own
// (bulkfeed/accounts/account_file_format.h).
#include <cstdint>
#include <string>
#include <vector>

namespace acw {

// The record size of a version; 0 for a version that has no layout.
uint32_t recordSizeOf(uint32_t version);
// The header magic of a version (the current magic for 12800 and 13056).
uint32_t magicOf(uint32_t version);

// One record of the version's layout. The account name goes into its 32-byte field as given
// (cut at 32 bytes, without a NUL then, so that over-long names can be written too). Every other
// byte is drawn from seed; in the 5094-byte layout (and the parts of it older layouts hold) the
// fourteen entries get names of 10 to 40 characters and a value.
std::string encodeAccountRecord(uint32_t version, const std::string& name, uint64_t seed);

// Header (magic, count, version, 0) and the records. count is written as given, so that a
// header may promise more records than follow.
std::string encodeAccountFile(uint32_t version, const std::vector<std::string>& records, int32_t count);

// Writes a file of one record per name. False with error when the version is unknown or the
// file cannot be written.
bool writeAccountFile(const std::string& path, uint32_t version, const std::vector<std::string>& names,
                      std::string& error, uint64_t seed = 1);

}  // namespace acw
