#pragma once
// The commands of lsdump. Each returns the process exit status: 0 fine, 1 damage found,
// 2 the path cannot be used.
#include <cstdint>
#include <string>

// With decode, each record's line carries its decoded fields instead of its CRC.
int dumpRecords(const std::string& path, bool decode);

int dumpStatus(const std::string& dayDirectory);

// "name=value" pairs of one record's fields, space-separated; texts quoted and escaped.
std::string decodeRecord(uint32_t type, const unsigned char* payload, uint32_t length);
