/*
 * Builds load files through a real RecordingFormatter and picks rows and payload words apart for
 * the bulk load's tests. writeLoadFiles parses one block as reader type 0 and returns each table's
 * file by letter; the other helpers edit a payload word, split a file into rows, and build text
 * the load path must carry unchanged.
 */
#include "support/bulkfeed/load_file_writer.h"

#include <sstream>

#include "common/logstore/byte_codec.h"
#include "support/bulkfeed/recording_formatter.h"

std::map<char, std::string> writeLoadFiles(const ScratchDir& root, const std::string& base, const EntryBlock& block)
{
    LoadFileSettings settings;
    settings.sqlPath = base;
    RecordingFormatter formatter(root, settings);
    formatter.flushDue = [] { return false; };
    if (formatter.ParseBinLogs(0, block.data(), block.size()) != 0)
        return {};
    return formatter.closeAndRead();
}

std::string withWord(std::string payload, uint32_t offset, uint32_t value)
{
    std::string word;
    appendU32(word, value);
    // With fewer than four bytes after offset, replace takes only those bytes and the payload
    // grows.
    payload.replace(offset, 4, word);
    return payload;
}

std::vector<std::string> rowLines(const std::string& contents)
{
    std::vector<std::string> rows;
    std::istringstream in(contents);
    std::string row;
    while (std::getline(in, row))
        rows.push_back(row);
    return rows;
}

std::string specialText(const std::string& tag)
{
    return tag + " tab\there nl\nhere bs\\here cr\rhere \xff\xfe bad utf-8, gbk \x95\x5c\xc4\xe3 end";
}
