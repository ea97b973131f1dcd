#pragma once
// A bulk loader installation for the pipeline's database tests: one database per account (made
// fresh, dropped afterwards), the program directory with dbconf.ini and gwlog.xml, the account
// file, log stores written by the store generator with their manifests, and loaders over it.
// What the tables must hold is computed from the manifests (manifest_tables.h).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bulkfeed/config/loader_settings.h"
#include "bulkfeed/pipeline/load_action.h"
#include "support/bulkfeed/loader_db_installation.h"
#include "support/bulkfeed/manifest_tables.h"
#include "tools/logstore_writer/store_generator.h"

class PipelineInstallation {
public:
    // accounts: the database names (letters, digits, '_' and '-'); definitionFile: the gwlog.xml.
    explicit PipelineInstallation(const std::vector<std::string>& accounts,
                                  const std::string& definitionFile = LoaderDbInstallation::shippedDefinitions());
    ~PipelineInstallation();

    bool ok() const;
    const std::string& base() const { return m_db.base(); }
    const std::string& programDirectory() const { return m_db.paths.programDirectory; }
    std::string listPath() const { return programDirectory() + "/config/syncaccount.dat"; }
    const std::vector<std::string>& accounts() const { return m_accounts; }

    // Writes a store under base() with a manifest kept for expected(); accounts default to all.
    // Returns false (with a test failure) when the generator fails.
    bool writeStore(lsw::StoreOptions options);
    // Counts the records of a manifest written by another writer (after it was written).
    void addManifest(const std::string& path) { m_manifests.push_back(path); }
    // The account file, with the given names (all accounts when empty).
    void writeAccountFile(const std::vector<std::string>& names = {});

    // Settings for tests: the defaults (a fixed clock then decides when left paths are read).
    static LoaderSettings testSettings();
    // A loader started over this installation; the test fails when it does not start.
    std::unique_ptr<CLoadAction> makeLoader(const LoaderSettings& settings = testSettings());

    // The day tables every store written so far makes (records keep() accepts), and those there are.
    ExpectedTables expected(const PlaceFilter& keep = nullptr) const;
    ExpectedTables actual();
    // "" when the tables hold exactly the expected rows; else what differs, one line each. Only
    // the tables of the given accounts when some are given.
    std::string differences(const PlaceFilter& keep = nullptr, const std::vector<std::string>& accounts = {});

    // Statements as root (tables of any account named `account`.`table`).
    unsigned exec(const std::string& sql) { return m_db.exec(sql); }
    std::string scalar(const std::string& sql) { return m_db.scalar(sql); }
    std::vector<std::vector<std::string>> rows(const std::string& sql) { return m_db.rows(sql); }
    std::vector<std::string> tables(const std::string& account);

    // Publishes operations firstId .. firstId + count - 1 as one queued operation-log file of the
    // account (its path), and what the account's table `oprlog` holds (ids ascending).
    std::string queueOprlog(const std::string& account, const std::string& stem, uint64_t firstId, uint32_t count);
    std::vector<uint64_t> oprlogIds(const std::string& account);
    // The file names in the account's queue and done directories, sorted.
    std::vector<std::string> oprlogQueue(const std::string& account) const;
    std::vector<std::string> oprlogDone(const std::string& account) const;

    std::string dayDirectory(const std::string& account, const std::string& deviceId, int day) const;
    std::string statusFile(const std::string& account, const std::string& deviceId, int day, char type) const;
    std::string tableFile(const std::string& account, const std::string& table, const std::string& extension) const;
    std::string frmBackup(const std::string& account, const std::string& table) const;

private:
    std::vector<std::string> m_accounts;
    LoaderDbInstallation m_db;
    std::vector<std::unique_ptr<ScratchDatabase>> m_others;
    std::vector<std::string> m_manifests;
};
