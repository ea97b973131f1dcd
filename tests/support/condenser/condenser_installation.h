#pragma once
// A scratch installation of the summary builder for tests that run the real program against the
// test MariaDB server:
//
//   R/mysql_path.ini              [mysql] path = <server base>
//   R/hx/condenser                a copy of the built program (its run log goes to R/hx/log/midtable)
//   R/hx/xml/gwlog.xml            the sample definition file
//   R/zoraz/inc/dbinfo.conf       the server's credentials and the databases
//   <server base>/log_data/<db>   the log store of each database
//
// The databases are created empty and dropped afterwards; the store directories are removed. The
// store is written with the store writer library, which keeps a manifest of every record, so the
// expected summaries come from what was written. Processes started here are killed and reaped
// when the installation goes away, on every test path.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/condenser/condenser_process.h"
#include "support/mysql_test_server.h"
#include "support/run_log_follower.h"
#include "support/scratch_dir.h"
#include "tools/logstore_writer/manifest.h"
#include "tools/logstore_writer/store_generator.h"

class CondenserInstallation {
public:
    // program: the built condenser; definitionFile: the sample gwlog.xml.
    CondenserInstallation(const std::string& program, const std::string& definitionFile,
                          std::vector<std::string> databases);
    ~CondenserInstallation();
    CondenserInstallation(const CondenserInstallation&) = delete;
    CondenserInstallation& operator=(const CondenserInstallation&) = delete;

    // False when the layout or the databases could not be made; error() says why.
    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

    const std::string& root() const { return m_root; }
    std::string programDirectory() const { return m_root + "/hx"; }
    std::string programPath() const { return programDirectory() + "/condenser"; }
    const std::vector<std::string>& databases() const { return m_databases; }
    std::string storeDirectory(const std::string& database) const;
    std::string dayDirectory(const std::string& database, const std::string& deviceId, int day) const;

    // --- the log store ---------------------------------------------------------------------
    // Writes a store for all databases (as accounts) with these options; base, accounts and
    // manifest are set here. False with error when writing failed.
    bool generateStore(lsw::StoreOptions options, std::string& error);
    // Writes `files` new data files numbered from firstFileId, each of `blocks` blocks of
    // `records` realistic records, every other block compressed; the manifest grows with them.
    bool addDataFiles(const std::string& database, const std::string& deviceId, int day, char type,
                      uint32_t firstFileId, uint32_t files, uint32_t blocks, uint32_t records, uint64_t seed,
                      std::string& error);
    // Gives every data file of the store a modification time `age` seconds in the past.
    bool ageDataFiles(time_t age);
    const std::vector<lsw::ManifestRow>& manifest() const { return m_manifest; }

    // Per day and log type of the manifest: the midtable read-status file and the last file id.
    const std::map<std::string, uint32_t>& lastFiles() const { return m_lastFiles; }
    // True when every read-status file of lastFiles() names its last file.
    bool allSummarised() const;
    // The read-status files that do not (yet), with what they hold, for failure messages.
    std::string unsummarised() const;

    // --- the program -------------------------------------------------------------------------
    // Starts the program in R/hx. With waitForGuard, first waits (up to two minutes) until no
    // other summary builder on the machine holds the single-instance guard.
    CondenserProcess& start(const std::vector<std::string>& arguments = {"debug=1"}, bool waitForGuard = true);
    RunLogFollower& runLog() { return m_log; }
    // Statements against the test server, as root.
    RootConnection& server() { return *m_server; }

    // Tables of a database whose names match the LIKE pattern (case-sensitive), in name order;
    // a query that fails gives one entry "<query failed: ...>".
    std::vector<std::string> tablesLike(const std::string& database, const std::string& pattern);

private:
    bool reloadManifest(std::string& error);
    std::map<std::string, uint32_t> findLastFiles() const;
    bool writeLayout(const std::string& program, const std::string& definitionFile);

    ScratchDir m_dir;
    std::string m_root;
    std::string m_base;  // the server's base directory; the store lies under base/log_data
    std::vector<std::string> m_databases;
    std::vector<std::unique_ptr<ScratchDatabase>> m_scratchDatabases;
    std::unique_ptr<RootConnection> m_server;
    std::string m_manifestPath;
    std::vector<lsw::ManifestRow> m_manifest;
    std::map<std::string, uint32_t> m_lastFiles;
    std::vector<std::unique_ptr<CondenserProcess>> m_processes;
    RunLogFollower m_log;
    std::string m_error;
};
