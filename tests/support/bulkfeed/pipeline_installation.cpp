/*
 * Sets up the pipeline tests' installation: the first account gets the full loader installation
 * and the others only fresh databases. Stores and operation-log files are written under the shared
 * base, and the manifest of each store is collected. expected() recomputes table contents from
 * those manifests, actual() reads the same columns back from the server in the same text form, and
 * differences() compares the two. The path helpers only build names under base().
 */
#include "support/bulkfeed/pipeline_installation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "common/logstore/log_store_format.h"
#include "common/logstore/store_paths.h"
#include "tools/account_writer/account_file_writer.h"
#include "tools/oprlog_writer/oprlog_queue_writer.h"

namespace {
// A missing or unreadable directory gives an empty list instead of an exception; only regular
// files are listed, sorted by name.
std::vector<std::string> fileNames(const std::string& directory)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ec))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
}  // namespace

// accounts.at(0) throws on an empty list; each further account gets only a ScratchDatabase, held
// by pointer.
PipelineInstallation::PipelineInstallation(const std::vector<std::string>& accounts,
                                           const std::string& definitionFile)
    : m_accounts(accounts), m_db(accounts.at(0), definitionFile)
{
    for (size_t i = 1; i < accounts.size(); ++i)
        m_others.push_back(std::make_unique<ScratchDatabase>(accounts[i]));
}

PipelineInstallation::~PipelineInstallation() = default;

bool PipelineInstallation::ok() const
{
    return m_db.ok() && std::all_of(m_others.begin(), m_others.end(), [](const auto& d) { return d->ok(); });
}

bool PipelineInstallation::writeStore(lsw::StoreOptions options)
{
    options.base = base();
    // Accounts left at their default are replaced by all of the installation's accounts. Each
    // manifest takes the next name (manifest0.tsv, manifest1.tsv and so on) under the scratch
    // root, and it is kept only when the store was written.
    if (options.accounts == lsw::StoreOptions().accounts)
        options.accounts = m_accounts;
    options.manifestPath = m_db.root / ("manifest" + std::to_string(m_manifests.size()) + ".tsv");
    lsw::StoreSummary summary;
    std::string error;
    if (!lsw::generateStore(options, summary, error)) {
        ADD_FAILURE() << "store not written: " << error;
        return false;
    }
    m_manifests.push_back(options.manifestPath);
    return true;
}

void PipelineInstallation::writeAccountFile(const std::vector<std::string>& names)
{
    std::string error;
    // On failure ASSERT_TRUE returns only from this function, so the caller goes on unless it
    // checks for fatal failures itself.
    ASSERT_TRUE(acw::writeAccountFile(listPath(), 13056, names.empty() ? m_accounts : names, error)) << error;
}

LoaderSettings PipelineInstallation::testSettings() { return LoaderSettings(); }

std::unique_ptr<CLoadAction> PipelineInstallation::makeLoader(const LoaderSettings& settings)
{
    // Failures are recorded with EXPECT, so the loader is returned even when it did not start.
    auto loader = std::make_unique<CLoadAction>();
    EXPECT_EQ(loader->AnaylzInit(settings), 0);
    EXPECT_EQ(loader->InitLoaderPaths(programDirectory()), 0);
    return loader;
}

ExpectedTables PipelineInstallation::expected(const PlaceFilter& keep) const
{
    std::vector<lsw::ManifestRow> rows;
    std::string error;
    // When a manifest cannot be read the test fails, but the rows read before it still make the
    // expectation.
    EXPECT_TRUE(readManifests(m_manifests, rows, error)) << error;
    return expectedTables(rows, keep);
}

std::vector<std::string> PipelineInstallation::tables(const std::string& account)
{
    std::vector<std::string> names;
    for (const auto& row : rows("SHOW TABLES FROM `" + account + "`"))
        names.push_back(row.at(0));
    std::sort(names.begin(), names.end());
    return names;
}

ExpectedTables PipelineInstallation::actual()
{
    ExpectedTables out;
    for (const std::string& account : m_accounts) {
        for (const std::string& table : tables(account)) {
            // oprlog is left out. Every other table is read with the columns its first letter
            // selects, and its values are joined by tabs as rowOf joins them, with NULL appearing
            // as "<NULL>".
            if (table == "oprlog")
                continue;
            auto& texts = out[account][table];
            for (const auto& row :
                 rows("SELECT " + comparedColumns(table[0]) + " FROM `" + account + "`.`" + table + "`")) {
                std::string text;
                for (const std::string& value : row)
                    text += (text.empty() ? "" : "\t") + value;
                texts.push_back(text);
            }
            std::sort(texts.begin(), texts.end());
        }
    }
    return out;
}

std::string PipelineInstallation::differences(const PlaceFilter& keep, const std::vector<std::string>& accounts)
{
    const ExpectedTables want = expected(keep);
    const ExpectedTables have = actual();
    std::string report;
    int lines = 0;
    auto note = [&](const std::string& line) {
        // Only the first 20 lines are kept and the rest are counted, so 23 notes end the report
        // with "... 3 more lines".
        if (++lines <= 20)
            report += line + "\n";
    };
    // Names come from both sides, so a table that exists but is not expected, or is expected but
    // absent, is reported too.
    std::set<std::pair<std::string, std::string>> names;
    for (const auto* side : {&want, &have})
        for (const auto& [account, tables] : *side)
            for (const auto& [table, texts] : tables)
                names.insert({account, table});
    static const std::vector<std::string> kNone;
    // A table absent on one side compares as an empty list; the static keeps the returned
    // reference valid.
    auto rowsOf = [](const ExpectedTables& t, const std::string& account, const std::string& table)
        -> const std::vector<std::string>& {
        auto a = t.find(account);
        if (a == t.end())
            return kNone;
        auto r = a->second.find(table);
        return r == a->second.end() ? kNone : r->second;
    };
    for (const auto& [account, table] : names) {
        if (!accounts.empty() && std::find(accounts.begin(), accounts.end(), account) == accounts.end())
            continue;
        const auto& w = rowsOf(want, account, table);
        const auto& h = rowsOf(have, account, table);
        if (w == h)
            continue;
        std::vector<std::string> missing, extra;
        // Both lists are sorted, so set_difference works and counts duplicates: two expected
        // copies against one loaded copy give one missing row.
        std::set_difference(w.begin(), w.end(), h.begin(), h.end(), std::back_inserter(missing));
        std::set_difference(h.begin(), h.end(), w.begin(), w.end(), std::back_inserter(extra));
        note(account + "." + table + ": " + std::to_string(h.size()) + " rows, " + std::to_string(w.size()) +
             " expected, " + std::to_string(missing.size()) + " missing, " + std::to_string(extra.size()) +
             " not expected");
        // Only the first missing row and the first unexpected row of each table are shown.
        if (!missing.empty())
            note("  missing: " + missing.front());
        if (!extra.empty())
            note("  not expected: " + extra.front());
    }
    if (lines > 20)
        report += "... " + std::to_string(lines - 20) + " more lines\n";
    return report;
}

std::string PipelineInstallation::dayDirectory(const std::string& account, const std::string& deviceId, int day) const
{
    return logstore::dayDirectory(base(), account, deviceId, day);
}

std::string PipelineInstallation::statusFile(const std::string& account, const std::string& deviceId, int day,
                                             char type) const
{
    return logstore::statusFilePath(dayDirectory(account, deviceId, day), logstore::kLoaderReader, type);
}

std::string PipelineInstallation::tableFile(const std::string& account, const std::string& table,
                                            const std::string& extension) const
{
    return base() + "/MYSQL/MySQL Server 5.0/data/" + account + "/" + table + extension;
}

std::string PipelineInstallation::frmBackup(const std::string& account, const std::string& table) const
{
    // The same rule as LoaderDbInstallation::backupFile, but for any account.
    const std::string day = table == "oprlog" ? table : table.substr(1);
    return base() + "/log_data/" + account + "/" + day + "/frm/" + table + ".frm";
}

std::string PipelineInstallation::queueOprlog(const std::string& account, const std::string& stem, uint64_t firstId,
                                              uint32_t count)
{
    std::string error;
    std::string path = oqw::queueOprlogFile(base(), account, stem, oqw::sampleOperations(firstId, count), error);
    // An empty path marks failure; it is still returned after the test failure is recorded.
    EXPECT_FALSE(path.empty()) << error;
    return path;
}

std::vector<uint64_t> PipelineInstallation::oprlogIds(const std::string& account)
{
    std::vector<uint64_t> ids;
    // stoull throws when a value is not a number, such as a NULL read back as "<NULL>".
    for (const auto& row : rows("SELECT opr_id FROM `" + account + "`.`oprlog` ORDER BY opr_id"))
        ids.push_back(std::stoull(row.at(0)));
    return ids;
}

std::vector<std::string> PipelineInstallation::oprlogQueue(const std::string& account) const
{
    return fileNames(oqw::queueDirectory(base(), account));
}

std::vector<std::string> PipelineInstallation::oprlogDone(const std::string& account) const
{
    return fileNames(oqw::doneDirectory(base(), account));
}
