#pragma once
// One account record in the current 5222-byte layout, its conversion from the older layouts,
// and its account name.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "bulkfeed/accounts/account_file_format.h"

using AccountRecord = std::array<unsigned char, accountfile::kRecordSize>;

// Brings a record of size bytes (320, 984, 1630, 5094 or 5222) to the current layout through
// the chain of layouts between: 320 and 984 -> 1630 -> 5094 -> 5222. False for another size.
bool toCurrentLayout(const unsigned char* record, uint32_t size, AccountRecord& out);

// The steps of the chain; out has the size of the target layout.
void convertTo1630(const unsigned char* record, uint32_t size, unsigned char* out);
void convert1630To5094(const unsigned char* record, unsigned char* out);
void convert5094To5222(const unsigned char* record, unsigned char* out);

// A converted entry name: the old name with its fourteenth character replaced by "_0_", cut at
// 63 characters. A name without a fourteenth character is kept as it is.
std::string convertedEntryName(std::string_view oldName);

enum class AccountNameStatus {
    Usable,   // 1 to 31 letters, digits, '_' or '-'
    Empty,
    Refused,  // longer than its field or holding other characters (logged)
};

// The account name of a record. Names become directory names, database names and program
// arguments, so anything but letters, digits, '_' and '-' is refused.
AccountNameStatus accountNameOf(const AccountRecord& record, std::string& name);
bool isUsableAccountName(std::string_view name);
