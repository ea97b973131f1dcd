#pragma once
// The table definition file, hx/xml/gwlog.xml under the root directory: below the element root,
// elements table. A table whose name is plain (holds none of "20", "oprlog", "logininfo") is
// defined by the table element whose attribute table is its name; every other table by a child
// of a table element named after its key: "oprlog" or "logininfo", else the first letter of the
// name (A for A20101015). A definition is a CREATE TABLE statement in which "%s" stands for the
// table name.
#include <string>

// The element name or attribute value that defines table.
std::string DefinitionKey(const std::string& table);

// Reads the definition file (20 attempts 500 ms apart to open it) and gives the CREATE statement
// of table, every "%s" of the definition replaced by the name (as text: any other "%" stays).
// 0, or -1 after logging why: the file cannot be read, no element defines the table, or the
// statement would be longer than kMaxCreateStatement characters.
int ReadTableDefinition(const std::string& definitionFile, const std::string& table, std::string& statement);

constexpr size_t kMaxCreateStatement = 4095;
constexpr int kDefinitionOpenAttempts = 20;
constexpr unsigned kDefinitionOpenPauseMs = 500;
