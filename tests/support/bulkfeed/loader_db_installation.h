#pragma once
// A bulk loader installation for database tests, under one scratch root:
//   <root>/mysql_path.ini             [mysql] path = <root>/base
//   <root>/hx/config/dbconf.ini       the test server's connection, password enciphered
//   <root>/hx/xml/gwlog.xml           the shipped definition file (or the one a test gives)
//   <root>/base/MYSQL                 a link to the test server's MYSQL directory
//   <root>/base/log_data/...          load files and .frm backups
// so the server's table files and the loader's own files meet under the data root the loader is
// given, and everything the loader writes outside the server goes away with the scratch root.
// The test's database is made fresh and dropped afterwards.
#include <string>
#include <vector>

#include "bulkfeed/load/load_context.h"
#include "bulkfeed/load/table_loader.h"
#include "support/mysql_test_server.h"
#include "support/scratch_dir.h"

class LoaderDbInstallation {
public:
    // database: letters, digits and '_'; definitionFile: the gwlog.xml to install.
    explicit LoaderDbInstallation(const std::string& database, const std::string& definitionFile = shippedDefinitions());

    // The definition file the project ships.
    static std::string shippedDefinitions();

    bool ok() const { return m_database.ok(); }
    const std::string& base() const { return paths.dataRoot; }
    // "<base>/MYSQL/MySQL Server 5.0/data/<database>/<table><extension>"
    std::string tableFile(const std::string& table, const std::string& extension) const;
    std::string backupFile(const std::string& table) const;
    // "<base>/log_data/tmp/<name>"
    std::string loadFile(const std::string& name) const;

    // Statements as root on the test's database; FLUSH TABLES before touching table files.
    unsigned exec(const std::string& sql);
    std::string scalar(const std::string& sql);
    // Every row of a query, each as its column values (NULL as "<NULL>"), bytes unchanged.
    std::vector<std::vector<std::string>> rows(const std::string& sql);
    size_t countRows(const std::string& table);

    ScratchDir root;
    LoadPaths paths;
    LoaderMysql mysql;
    std::string databaseName;
    std::string tableName;
    LoadContext ctx{mysql, paths, databaseName, tableName};
    CTableLoader loader{ctx};

private:
    ScratchDatabase m_database;
    RootConnection m_root;
};

// Splits a load-file row (without its newline) into its fields as LOAD DATA reads them: at the
// tabs, with "\t", "\n" and "\\" turned back into their bytes; "\N" alone reads as "<NULL>".
std::vector<std::string> loadedFields(const std::string& row);
