#pragma once
// Reader of dbinfo.conf, the web front end's "key = value" file with the MySQL connection and the
// list of databases to summarise.
#include <map>
#include <string>

class dbinfo {
public:
    explicit dbinfo(std::string path) : m_path(std::move(path)) {}

    // Reads and parses the whole file. False with error() set: "open db info config error!",
    // "read config file error!" or "set config information error!".
    bool readConfig();

    // Parses text; false on a line without "=" (an empty line between two lines included).
    bool parse(const std::string& text);

    // The value of key; empty when missing.
    std::string get(const std::string& key) const;
    // The value of "port" when it is a run of decimal digits that fits an int, else -1.
    int getPort() const;

    const std::string& error() const { return m_error; }
    const std::string& path() const { return m_path; }
    const std::map<std::string, std::string>& entries() const { return m_entries; }

private:
    std::map<std::string, std::string> m_entries;
    std::string m_path;
    std::string m_error;
};

// A value that is a non-empty run of decimal digits fitting an int; false otherwise.
bool parseDigitRun(const std::string& text, int& value);
