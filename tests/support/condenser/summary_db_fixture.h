#pragma once
// Base of the summary builder's database tests: a scratch database on the test server, a scratch
// device directory of the log store, a captured run log, and ways to look at the tables.
#include <gtest/gtest.h>

#include <mysql.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/condenser/mid_table_store.h"
#include "support/mysql_test_server.h"
#include "support/condenser/pipeline_mid_table.h"
#include "support/log_lines.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"
#include "support/condenser/summary_records.h"

// The source tree, as recorded in the build tree's cache.
inline std::string sourceDirectory()
{
    std::ifstream cache(std::string(TEST_BINARY_DIR) + "/CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    std::string line;
    while (std::getline(cache, line))
        if (line.compare(0, key.size(), key) == 0)
            return line.substr(key.size());
    return "";
}

inline std::string sampleDefinitionFile() { return sourceDirectory() + "/deploy/hx/xml/gwlog.xml"; }

// All rows of a query as tab-separated texts (NULL as "NULL"), sorted.
inline Rows queryRows(RootConnection& connection, const std::string& sql)
{
    Rows rows;
    if (mysql_query(connection.handle(), sql.c_str()) != 0) {
        ADD_FAILURE() << sql << ": " << connection.error();
        return rows;
    }
    MYSQL_RES* result = mysql_store_result(connection.handle());
    if (!result)
        return rows;
    unsigned columns = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        std::string text;
        for (unsigned i = 0; i < columns; ++i) {
            if (i)
                text += '\t';
            text += row[i] ? row[i] : "NULL";
        }
        rows.push_back(text);
    }
    mysql_free_result(result);
    std::sort(rows.begin(), rows.end());
    return rows;
}

inline Rows sorted(Rows rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

inline size_t countOccurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

class SummaryDbTest : public ::testing::Test {
protected:
    static constexpr int kDay = 20120322;  // a Thursday: week key 20120324, month key 20120331
    static constexpr const char* kDevId = "7";

    void SetUp() override
    {
        std::string name = "cond_";
        for (char c : std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))
            name += std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : '_';
        name = name.substr(0, 60);
        m_db = std::make_unique<ScratchDatabase>(name);
        ASSERT_TRUE(m_db->ok());
        root = std::make_unique<RootConnection>(name);
        ASSERT_TRUE(root->ok()) << root->error();
    }
    void TearDown() override { setDebugLevel(0); }

    const std::string& database() const { return m_db->name(); }

    // A builder on data file fileId of type `type` of the scratch device.
    std::unique_ptr<PipelineMidTable> builder(char type, int day = kDay, int fileId = 0,
                                              const std::string& xml = sampleDefinitionFile(),
                                              int upgradeDate = 19700101)
    {
        auto table = std::make_unique<PipelineMidTable>(database(), xml, upgradeDate);
        table->setFile(store.device(), kDevId, type, day, fileId);
        return table;
    }

    // Data file fileId of the day holding these records in one block.
    void writeRecords(char type, const std::vector<lsw::Record>& records, int day = kDay, uint32_t fileId = 0)
    {
        lsw::BlockSpec block;
        block.blockType = uint32_t(logstore::logTypeIndex(type));
        block.records = records;
        store.writeData(day, type, fileId, {block});
    }

    bool tableExists(const std::string& table)
    {
        return !queryRows(*root, "show tables like '" + table + "'").empty();
    }
    Rows tables() { return queryRows(*root, "show tables"); }
    // The bookkeeping rows of the scratch device and the day: "kind\tfile id\tbegin\tend".
    Rows bookkeeping(int day = kDay)
    {
        return queryRows(*root, "select * from LogMid_" + std::string(kDevId) + "_" + std::to_string(day));
    }
    std::string memTable(char kind, int day = kDay, int fileId = 0) const
    {
        char name[128];
        snprintf(name, sizeof name, "Mem_%08d_%03d_%s_%c", day, fileId, kDevId, kind);
        return name;
    }

    RunLogCapture log;
    MidtableStore store;
    std::unique_ptr<ScratchDatabase> m_db;  // dropped after the connection below is closed
    std::unique_ptr<RootConnection> root;
};
