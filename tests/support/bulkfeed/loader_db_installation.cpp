/*
 * Builds a loader installation under a scratch root that points at the shared test server, and
 * gives tests the loader's paths and root access to the test's database. The constructor writes
 * both ini files, installs the definition file and links the server's MYSQL directory under the
 * data root. The path helpers only build strings, while rows, countRows and loadedFields turn
 * query results and load-file lines into plain strings for comparison.
 */
#include "support/bulkfeed/loader_db_installation.h"

#include <mysql.h>

#include <filesystem>

#include "bulkfeed/mysql/sql_password.h"

namespace fs = std::filesystem;

std::string LoaderDbInstallation::shippedDefinitions()
{
    return std::string(TEST_SOURCE_DIR) + "/deploy/hx/xml/gwlog.xml";
}

// The ini files use CRLF line ends, and the password reaches dbconf.ini only enciphered; copy_file
// and the symlink throw when their targets already exist.
LoaderDbInstallation::LoaderDbInstallation(const std::string& database, const std::string& definitionFile)
    : databaseName(database), m_database(database), m_root(database)
{
    const MysqlTestServer& server = mysqlTestServer();
    paths.programDirectory = root / "hx";
    paths.rootDirectory = root.path() + "/";
    paths.dataRoot = root / "base";
    writeFile(root / "mysql_path.ini", "[mysql]\r\npath = " + paths.dataRoot + "\r\n");
    writeFile(paths.programDirectory + "/config/dbconf.ini",
              "[DB_CONFIG]\r\nSQLPort = " + std::to_string(server.port) + "\r\nSQLServer = " + server.host +
                  "\r\nSQLUser = " + server.user + "\r\nSQLPWD = " + encipherSqlPassword(server.password) + "\r\n");
    fs::create_directories(paths.programDirectory + "/xml");
    fs::copy_file(definitionFile, paths.programDirectory + "/xml/gwlog.xml");
    fs::create_directories(paths.dataRoot + "/log_data/tmp");
    fs::create_directory_symlink(server.base + "/MYSQL", paths.dataRoot + "/MYSQL");
}

std::string LoaderDbInstallation::tableFile(const std::string& table, const std::string& extension) const
{
    return paths.dataRoot + "/MYSQL/MySQL Server 5.0/data/" + databaseName + "/" + table + extension;
}

// Day tables are named by a letter and the day, so the letter is dropped to find the day
// directory: "F20101015" backs up as .../20101015/frm/F20101015.frm, while oprlog keeps its own
// name as its directory.
std::string LoaderDbInstallation::backupFile(const std::string& table) const
{
    std::string day = table == "oprlog" ? table : table.substr(1);
    return paths.dataRoot + "/log_data/" + databaseName + "/" + day + "/frm/" + table + ".frm";
}

std::string LoaderDbInstallation::loadFile(const std::string& name) const
{
    return paths.dataRoot + "/log_data/tmp/" + name;
}

unsigned LoaderDbInstallation::exec(const std::string& sql) { return m_root.exec(sql); }

std::string LoaderDbInstallation::scalar(const std::string& sql) { return m_root.scalar(sql); }

// A failed query and a query with no result set both give no rows. Values are built from their
// lengths, so bytes after a NUL are kept.
std::vector<std::vector<std::string>> LoaderDbInstallation::rows(const std::string& sql)
{
    std::vector<std::vector<std::string>> out;
    if (mysql_real_query(m_root.handle(), sql.data(), sql.size()) != 0)
        return out;
    MYSQL_RES* result = mysql_store_result(m_root.handle());
    if (!result)
        return out;
    const unsigned columns = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        unsigned long* lengths = mysql_fetch_lengths(result);
        std::vector<std::string> values;
        for (unsigned c = 0; c < columns; ++c)
            values.push_back(row[c] ? std::string(row[c], lengths[c]) : std::string("<NULL>"));
        out.push_back(std::move(values));
    }
    mysql_free_result(result);
    return out;
}

size_t LoaderDbInstallation::countRows(const std::string& table)
{
    std::string n = scalar("SELECT COUNT(*) FROM `" + table + "`");
    // An empty answer, as from a failed query, counts as 0; stoul throws on any other text that is
    // not a number.
    return n.empty() ? 0 : std::stoul(n);
}

std::vector<std::string> loadedFields(const std::string& row)
{
    // Starting with one empty field makes an empty row one empty field, and each tab opens a new
    // one; a backslash as the last byte stays as it is. Example: the bytes 1, tab, backslash N,
    // tab, a, backslash t, b give "1", "<NULL>" and a-tab-b.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < row.size(); ++i) {
        char c = row[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < row.size()) {
            char next = row[++i];
            // \N is first marked with byte 0x01, so after splitting only a field holding nothing
            // else becomes "<NULL>"; any other escaped byte stands for itself, so a doubled
            // backslash gives one.
            fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'N' ? '\x01' : next;
        } else {
            fields.back() += c;
        }
    }
    for (std::string& field : fields)
        if (field == "\x01")
            field = "<NULL>";
    return fields;
}
