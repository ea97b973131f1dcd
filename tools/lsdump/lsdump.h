#pragma once
// The commands of lsdump. Each returns the process exit status: 0 fine, 1 damage found,
// 2 the path cannot be used.
#include <string>

int dumpRecords(const std::string& path);
int dumpStatus(const std::string& dayDirectory);
