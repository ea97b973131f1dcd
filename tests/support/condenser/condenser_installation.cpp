/*
 * Builds and tears down a scratch installation of the summary builder against the test database
 * server. The constructor clears each store directory, recreates each database and opens a root
 * connection. Only if all of that worked does it copy the program and write the config files; the
 * first failure is kept in m_error. generateStore and addDataFiles write log-store data and the
 * manifest, then reload it, which recomputes the read-status file and the highest expected file id
 * for each day and type. allSummarised and unsummarised compare those ids with what the status
 * files hold. Started processes are owned here and killed before the connection closes and the
 * stores are removed.
 */
#include "support/condenser/condenser_installation.h"

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "common/logstore/file_status.h"
#include "common/logstore/log_store_access.h"
#include "common/logstore/log_store_format.h"
#include "common/platform/file.h"
#include "common/platform/single_instance.h"
#include "support/private_instance_guard.h"
#include "support/condenser/summary_expectation.h"
#include "tools/logstore_writer/data_file_writer.h"
#include "tools/logstore_writer/record_factory.h"
#include "tools/logstore_writer/rng.h"
#include "common/logstore/store_paths.h"

namespace fs = std::filesystem;

namespace {
const char* const kEventName = "Global\\HalvexEvent_Condenser";
}

// m_root is built from m_dir, which works only because m_dir is declared earlier in the class; the
// declaration order decides initialization.
CondenserInstallation::CondenserInstallation(const std::string& program, const std::string& definitionFile,
                                             std::vector<std::string> databases)
    : m_root(m_dir / "R"),
      m_base(mysqlTestServer().base),
      m_databases(std::move(databases)),
      m_manifestPath(m_dir / "manifest.tsv"),
      m_log(m_root + "/hx/log/midtable", "condenser")
{
    for (const std::string& db : m_databases) {
        // Any store left in place is removed before the database is recreated, so old data files
        // cannot be summarised.
        std::error_code ec;
        fs::remove_all(storeDirectory(db), ec);
        m_scratchDatabases.push_back(std::make_unique<ScratchDatabase>(db));
        // Only the first error is kept, so error() names the earliest failure.
        if (!m_scratchDatabases.back()->ok() && m_error.empty())
            m_error = "cannot create database " + db;
    }
    m_server = std::make_unique<RootConnection>();
    if (!m_server->ok() && m_error.empty())
        m_error = "cannot connect to the test server: " + m_server->error();
    if (m_error.empty())
        writeLayout(program, definitionFile);
    std::string guardError;
    // The flag is static, so the note is printed at most once per test process, not once per
    // installation.
    static bool told = false;
    if (!usePrivateInstanceGuard(kEventName, guardError) && !told) {
        told = true;
        std::cerr << "note: the single-instance guard is shared with the whole machine (" << guardError
                  << "); each start waits until no other summary builder runs\n";
    }
}

CondenserInstallation::~CondenserInstallation()
{
    // Children are killed first, while the databases and stores they use still exist; after that
    // the root connection is closed and the store directories are removed.
    for (auto& process : m_processes)
        process->kill();
    m_server.reset();
    for (const std::string& db : m_databases) {
        std::error_code ec;
        fs::remove_all(storeDirectory(db), ec);
    }
}

bool CondenserInstallation::writeLayout(const std::string& program, const std::string& definitionFile)
{
    const MysqlTestServer& server = mysqlTestServer();
    std::error_code ec;
    fs::create_directories(m_root + "/hx/xml", ec);
    fs::create_directories(m_root + "/zoraz/inc", ec);
    // copy_file returns false and sets ec on failure; the first failed copy stops the layout and
    // sets m_error.
    if (!fs::copy_file(program, programPath(), fs::copy_options::overwrite_existing, ec)) {
        m_error = "cannot copy " + program + ": " + ec.message();
        return false;
    }
    if (!fs::copy_file(definitionFile, m_root + "/hx/xml/gwlog.xml", fs::copy_options::overwrite_existing, ec)) {
        m_error = "cannot copy " + definitionFile + ": " + ec.message();
        return false;
    }
    writeFile(m_root + "/mysql_path.ini", "[mysql]\npath = " + m_base + "\n");
    // dbname0 is the first database and dbcount the total; for databases a and b this gives
    // dbname0=a, dbcount=2, dbname1=b. at() throws when the list is empty.
    std::string dbinfo = "host=" + server.host + "\nport=" + std::to_string(server.port) + "\nuser=" + server.user +
                         "\npassword=" + server.password + "\ndbname0=" + m_databases.at(0) +
                         "\ndbcount=" + std::to_string(m_databases.size()) + "\n";
    for (size_t i = 1; i < m_databases.size(); ++i)
        dbinfo += "dbname" + std::to_string(i) + "=" + m_databases[i] + "\n";
    writeFile(m_root + "/zoraz/inc/dbinfo.conf", dbinfo);
    return true;
}

std::string CondenserInstallation::storeDirectory(const std::string& database) const
{
    return logstore::accountDirectory(m_base, database);
}

std::string CondenserInstallation::dayDirectory(const std::string& database, const std::string& deviceId,
                                                int day) const
{
    return logstore::dayDirectory(m_base, database, deviceId, day);
}

bool CondenserInstallation::generateStore(lsw::StoreOptions options, std::string& error)
{
    // The caller's base, accounts and manifest path are overridden, and append is forced off, so
    // the manifest holds only this store.
    options.base = m_base;
    options.accounts = m_databases;
    options.manifestPath = m_manifestPath;
    options.append = false;
    lsw::StoreSummary summary;
    if (!lsw::generateStore(options, summary, error))
        return false;
    return reloadManifest(error);
}

bool CondenserInstallation::addDataFiles(const std::string& database, const std::string& deviceId, int day,
                                         char type, uint32_t firstFileId, uint32_t files, uint32_t blocks,
                                         uint32_t records, uint64_t seed, std::string& error)
{
    // The manifest is opened for append, so rows from generateStore stay.
    FILE* manifest = fopen(m_manifestPath.c_str(), "a");
    if (!manifest) {
        error = "cannot open " + m_manifestPath;
        return false;
    }
    lsw::Rng rng(seed);
    const std::string dayDir = dayDirectory(database, deviceId, day);
    // number counts records across every file and block of this call, starting at 1.
    uint32_t number = 0;
    bool ok = true;
    for (uint32_t f = 0; ok && f < files; ++f) {
        const uint32_t fileId = firstFileId + f;
        lsw::DataFileWriter writer(logstore::dataFilePath(dayDir, type, fileId));
        // An existing data file stops the whole call with an error; files already written stay.
        if (platform::fileExists(writer.path())) {
            error = writer.path() + " exists already";
            ok = false;
            break;
        }
        if (!writer.create()) {
            error = writer.error();
            ok = false;
            break;
        }
        uint32_t recordIndex = 0;
        for (uint32_t b = 0; ok && b < blocks; ++b) {
            lsw::BlockSpec spec;
            spec.blockType = uint32_t(logstore::logTypeIndex(type));
            // Compression alternates between blocks, starting with block 0 compressed.
            spec.compressed = b % 2 == 0;
            std::vector<lsw::RecordFacts> facts;
            for (uint32_t r = 0; r < records; ++r) {
                lsw::GeneratedRecord g = lsw::makeRecord(type, ++number, rng);
                spec.records.push_back(std::move(g.record));
                facts.push_back(g.facts);
            }
            // The file size before the append is the block's offset, which is stored in each of
            // its manifest rows.
            const uint64_t offset = writer.size();
            if (!writer.appendBlock(spec)) {
                error = writer.error();
                ok = false;
                break;
            }
            for (size_t i = 0; i < spec.records.size(); ++i) {
                lsw::ManifestRow row;
                row.path = writer.path();
                row.fileid = fileId;
                row.blockOffset = offset;
                // recordIndex runs across all blocks of one file, so it gives the record's
                // position in the file, not in its block.
                row.record = recordIndex++;
                row.type = spec.records[i].type;
                row.length = uint32_t(spec.records[i].payload.size());
                row.blockState = "ok";
                row.recordState = "ok";
                row.facts = facts[i];
                fprintf(manifest, "%s\n", lsw::formatManifestRow(row).c_str());
            }
        }
    }
    // A failing fclose is reported only when nothing failed earlier, so the first error is kept.
    if (fclose(manifest) != 0 && ok) {
        error = "cannot write " + m_manifestPath;
        ok = false;
    }
    // The manifest is reloaded even after a failure, so lastFiles covers the rows that were
    // written.
    return reloadManifest(error) && ok;
}

bool CondenserInstallation::ageDataFiles(time_t age)
{
    // With an age of 3600, for example, every .dat file gets a time one hour before now.
    const time_t when = time(nullptr) - age;
    bool ok = true;
    for (const std::string& db : m_databases) {
        std::error_code ec;
        // A directory that cannot be walked ends the walk for that database without an error; only
        // a failed time change makes the result false.
        for (auto it = fs::recursive_directory_iterator(storeDirectory(db), ec); !ec && it != fs::end(it);
             it.increment(ec))
            if (it->path().extension() == ".dat" && !platform::setModificationTime(it->path().string(), when))
                ok = false;
    }
    return ok;
}

bool CondenserInstallation::reloadManifest(std::string& error)
{
    bool ok = lsw::readManifest(m_manifestPath, m_manifest, error);
    // lastFiles is recomputed even when reading fails, from whatever m_manifest then holds.
    m_lastFiles = findLastFiles();
    return ok;
}

std::map<std::string, uint32_t> CondenserInstallation::findLastFiles() const
{
    std::map<std::string, uint32_t> last;
    for (const lsw::ManifestRow& row : m_manifest) {
        DataFilePlace place;
        // Only types A, F and T count; rows with other types or paths that cannot be parsed are
        // skipped.
        if (!parseDataFilePath(row.path, place) || !(place.type == 'A' || place.type == 'F' || place.type == 'T'))
            continue;
        const std::string status = dayDirectory(place.database, place.deviceId, place.day) +
                                   "/read_status/midtable_" + place.type;
        // emplace keeps the first id seen, and a higher one replaces it, so the map ends with the
        // maximum; ids 3, 7, 5 leave 7.
        auto [it, added] = last.emplace(status, place.fileId);
        if (!added && it->second < place.fileId)
            it->second = place.fileId;
    }
    return last;
}

bool CondenserInstallation::allSummarised() const
{
    for (const auto& [statusFile, fileId] : m_lastFiles) {
        FileStatus status;
        // A status file that cannot be read counts as not summarised, and its file id must match
        // exactly.
        if (readFileStatus(statusFile.c_str(), status) != 0 || status.fileid != fileId)
            return false;
    }
    return true;
}

std::string CondenserInstallation::unsummarised() const
{
    std::string text;
    for (const auto& [statusFile, fileId] : m_lastFiles) {
        FileStatus status;
        int rc = readFileStatus(statusFile.c_str(), status);
        if (rc != 0 || status.fileid != fileId)
            text += statusFile + ": " + (rc != 0 ? "unreadable (" + std::to_string(rc) + ")"
                                                 : "file " + std::to_string(status.fileid)) +
                    ", last file " + std::to_string(fileId) + "\n";
    }
    return text;
}

CondenserProcess& CondenserInstallation::start(const std::vector<std::string>& arguments, bool waitForGuard)
{
    if (waitForGuard) {
        // Another build's tests may run a summary builder right now; the guard is machine-wide.
        waitUntil(
            [] {
                // A new guard is made on each poll and goes out of scope with it; Created means no
                // other holder existed at that moment. After two minutes the program is started
                // regardless.
                platform::SingleInstanceGuard guard;
                return guard.acquire(kEventName) == platform::InstanceGuardResult::Created;
            },
            std::chrono::minutes(2), std::chrono::milliseconds(200));
    }
    // The process is kept in m_processes, so the returned reference stays valid until the
    // installation is destroyed.
    m_processes.push_back(std::make_unique<CondenserProcess>(programPath(), programDirectory(), arguments,
                                                             programDirectory() + "/stdio.txt"));
    return *m_processes.back();
}

std::vector<std::string> CondenserInstallation::tablesLike(const std::string& database, const std::string& pattern)
{
    std::vector<std::string> names;
    MYSQL* mysql = m_server->handle();
    // database and pattern are pasted into the SQL text unescaped, so they must not contain
    // quotes; LIKE BINARY makes the match case-sensitive.
    const std::string sql = "SELECT table_name FROM information_schema.tables WHERE table_schema = '" + database +
                            "' AND table_name LIKE BINARY '" + pattern + "' ORDER BY table_name";
    if (mysql_real_query(mysql, sql.data(), sql.size()) != 0) {
        // Never an empty answer when the server could not be asked.
        names.push_back(std::string("<query failed: ") + mysql_error(mysql) + ">");
        return names;
    }
    // A statement that returns no result set leaves the list empty.
    if (MYSQL_RES* result = mysql_store_result(mysql)) {
        while (MYSQL_ROW row = mysql_fetch_row(result))
            names.push_back(row[0] ? row[0] : "");
        mysql_free_result(result);
    }
    return names;
}
