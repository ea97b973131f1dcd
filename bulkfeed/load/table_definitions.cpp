/*
 * Loads the table definition file whole, walks it with CXmlReader to the element that defines a
 * table, and turns that element's text into the CREATE statement by putting the table name in
 * place of each "%s". isPlainName decides both the key, through DefinitionKey, and the search: by
 * attribute for plain names and by child element otherwise.
 */
#include "bulkfeed/load/table_definitions.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "bulkfeed/xml/xml_reader.h"
#include "common/platform/file.h"
#include "common/runtime/run_log.h"
#include "common/runtime/running_flag.h"

namespace {

const char kSource[] = "loadaction";
// The definition file is a few kilobytes; anything near this is not one.
constexpr uint64_t kMaxDefinitionFileSize = 16u << 20;

bool isPlainName(const std::string& table)
{
    // AcConfig is plain; A20101015 is not, since it holds "20".
    return table.find("20") == std::string::npos && table.find("oprlog") == std::string::npos &&
           table.find("logininfo") == std::string::npos;
}

bool readDefinitionFile(const std::string& path, std::string& text)
{
    FILE* file = nullptr;
    for (int attempt = 0; attempt < kDefinitionOpenAttempts; ++attempt) {
        file = platform::openFile(path, "rb");
        if (file)
            break;
        RUN_LOG(LOG_ERROR, kSource, "HX open file error, line %d number:%d", __LINE__, errno);
        // No pause follows the last attempt, and a false return from pauseWhileRunning stops the
        // retries early.
        if (attempt + 1 < kDefinitionOpenAttempts && !pauseWhileRunning(kDefinitionOpenPauseMs))
            break;
    }
    if (!file)
        return false;
    uint64_t size = 0;
    // A failed size query, a file over 16 MiB or a short read all fail the read.
    bool ok = platform::openFileSize(file, size) && size <= kMaxDefinitionFileSize;
    if (ok) {
        text.assign(size_t(size), '\0');
        ok = fread(text.data(), 1, text.size(), file) == text.size();
    }
    fclose(file);
    if (!ok)
        RUN_LOG(LOG_ERROR, kSource, "read %s failed (%llu bytes)", path.c_str(), (unsigned long long)size);
    return ok;
}

std::string replaceName(const std::string& definition, const std::string& table)
{
    std::string statement;
    // This is plain text substitution: "create table %s (...)" with A20101015 gives "create table
    // A20101015 (...)", while "%d" or a lone "%" stays as written.
    for (size_t at = 0; at < definition.size();) {
        size_t mark = definition.find("%s", at);
        if (mark == std::string::npos) {
            statement.append(definition, at, std::string::npos);
            break;
        }
        statement.append(definition, at, mark - at);
        statement += table;
        at = mark + 2;
    }
    return statement;
}

}  // namespace

std::string DefinitionKey(const std::string& table)
{
    if (isPlainName(table) || table == "oprlog" || table == "logininfo")
        return table;
    // oprlog and logininfo keep their names; other names that are not plain reduce to their first
    // letter, so T20101015 becomes T.
    return table.substr(0, 1);
}

int ReadTableDefinition(const std::string& definitionFile, const std::string& table, std::string& statement)
{
    statement.clear();
    std::string text;
    if (!readDefinitionFile(definitionFile, text))
        return -1;
    CXmlReader xml;
    xml.Parse(text.c_str());
    if (!xml.FindNext("root") || !xml.StepIn()) {
        RUN_LOG(LOG_ERROR, kSource, "%s has no element root", definitionFile.c_str());
        return -1;
    }
    const std::string key = DefinitionKey(table);
    bool found = false;
    if (isPlainName(table)) {
        while (!found && xml.FindNext("table"))
            if (xml.AttributeValue("table") == key) {
                RUN_LOG(LOG_DETAIL, kSource, "Find and break");
                found = true;
            }
    } else {
        while (!found && xml.FindNext("table")) {
            // Each table element is entered to look for a child named key. StepOut returns to the
            // outer level so FindNext goes on with the next table element.
            if (!xml.StepIn())
                continue;
            if (xml.FindNext(key.c_str())) {
                RUN_LOG(LOG_DETAIL, kSource, "Find the element and break");
                found = true;
            } else {
                xml.StepOut();
            }
        }
    }
    // Without a definition of its own a table must not be created from whatever element the
    // search stopped at.
    std::string definition = found ? xml.ElementText() : std::string();
    if (definition.empty()) {
        RUN_LOG(LOG_ERROR, kSource, "no definition of table %s (key %s) in %s", table.c_str(), key.c_str(),
                definitionFile.c_str());
        return -1;
    }
    statement = replaceName(definition, table);
    // The limit is checked after substitution, on the finished statement.
    if (statement.size() > kMaxCreateStatement) {
        RUN_LOG(LOG_ERROR, kSource, "Call snprintf failed");
        statement.clear();
        return -1;
    }
    return 0;
}
