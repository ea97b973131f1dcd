#pragma once
// Load files for the bulk load's tests, written by the real formatter: the rows of a block of
// records go into "<base>/log_data/tmp/<letter>20101015.tmp", one file per table.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/bulkfeed/entry_block.h"
#include "support/scratch_dir.h"

// Writes the block's rows and returns each table's file contents by letter (files left in
// place); the map is empty when the formatter failed.
std::map<char, std::string> writeLoadFiles(const ScratchDir& root, const std::string& base, const EntryBlock& block);

// The payload with the 32-bit word at offset replaced (the second header word at 4 names the
// device, an action's result lies at 40).
std::string withWord(std::string payload, uint32_t offset, uint32_t value);

// The rows of a load file, each without its newline.
std::vector<std::string> rowLines(const std::string& contents);

// Texts with every byte the load path must carry unchanged: the three escaped ones, a carriage
// return, invalid UTF-8, and GBK whose second byte is a backslash.
std::string specialText(const std::string& tag);
