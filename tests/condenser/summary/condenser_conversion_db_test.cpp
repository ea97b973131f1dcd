// Conversion of memory tables into summary tables against the real server, with definition files
// written by each test: which tables the upgrade date passes over, summary tables that keep
// failing, a kind without summary tables, and statement templates that are refused or too long.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/condenser/summary_db_fixture.h"

namespace {

// Memory tables of the four kinds, with the columns the upserts name.
const char* const kMemDefinitions = R"(
  <Mem>
    <MidCnt>4</MidCnt>
    <MidTab1><Name>A</Name><Create>create table %s(group_crc int unsigned, user_crc int unsigned, host_ip int unsigned, serv_crc int unsigned, app_crc int unsigned, private_type int unsigned, index3 int unsigned, index4 int unsigned, recordcount int unsigned, rejectedcount int unsigned, viruscount int unsigned, lastday int, time int, unique key(group_crc, user_crc, host_ip, serv_crc, app_crc, private_type, index3, index4, time))engine=memory</Create></MidTab1>
    <MidTab2><Name>U</Name><Create>create table %s(group_crc int unsigned, user_crc int unsigned, host_ip int unsigned, serv_crc int unsigned, app_crc int unsigned, index1 int unsigned, index3 int unsigned, recordcount int unsigned, rejectedcount int unsigned, viruscount int unsigned, lastday int, time int, unique key(group_crc, user_crc, host_ip, serv_crc, app_crc, index1, index3, time))engine=memory</Create></MidTab2>
    <MidTab3><Name>F</Name><Create>create table %s(group_crc int unsigned, user_crc int unsigned, host_ip int unsigned, serv_crc int unsigned, app_crc int unsigned, line_no int unsigned, up_stream_flux bigint unsigned, down_stream_flux bigint unsigned, total_stream_flux bigint unsigned, time int, unique key(group_crc, user_crc, host_ip, serv_crc, app_crc, line_no, time))engine=memory</Create></MidTab3>
    <MidTab4><Name>T</Name><Create>create table %s(group_crc int unsigned, user_crc int unsigned, host_ip int unsigned, serv_crc int unsigned, app_crc int unsigned, seconds int unsigned, time int, unique key(group_crc, user_crc, host_ip, serv_crc, app_crc, time))engine=memory</Create></MidTab4>
  </Mem>)";

// The memory definitions with the A kind's Create template replaced by make(original).
std::string withActionMemCreate(const std::function<std::string(const std::string&)>& make)
{
    std::string mem = kMemDefinitions;
    const size_t begin = mem.find("<Create>") + 8;
    const size_t length = mem.find("</Create>") - begin;
    return mem.replace(begin, length, make(mem.substr(begin, length)));
}

struct SummaryDefinition {
    std::string name;  // table name prefix
    std::string type;  // "", "Week" or "Month"
    std::string create;
    std::string convert;
};

// A summary table of the A kind: day tables keep the slot, the others sum per file day.
SummaryDefinition actionSummary(const std::string& prefix, const std::string& type = "")
{
    const std::string key = type.empty() ? "time" : "lastday";
    return {prefix, type,
            "create table %s(" + key +
                " int not null, recordcount bigint unsigned, rejectedcount bigint unsigned, viruscount bigint "
                "unsigned, primary key(" +
                key + "))engine=innodb",
            "insert into " + prefix + "%s(" + key + ", recordcount, rejectedcount, viruscount) select " + key +
                ", sum(recordcount), sum(rejectedcount), sum(viruscount) from %s group by " + key +
                " on duplicate key update recordcount=recordcount+values(recordcount), "
                "rejectedcount=rejectedcount+values(rejectedcount), viruscount=viruscount+values(viruscount)"};
}

// A definition file whose A kind feeds these summary tables (MidCnt as given, or their number);
// the other kinds feed none.
std::string definitionFile(const std::vector<SummaryDefinition>& summaries, int count = -1,
                           const std::string& memDefinitions = kMemDefinitions)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>" + memDefinitions + "\n  <Conv>\n    <A>\n";
    xml += "      <MidCnt>" + std::to_string(count < 0 ? int(summaries.size()) : count) + "</MidCnt>\n";
    for (size_t i = 0; i < summaries.size(); ++i) {
        const SummaryDefinition& s = summaries[i];
        const std::string tab = "MidTab" + std::to_string(i + 1);
        xml += "      <" + tab + "><Always>1</Always>";
        if (!s.type.empty())
            xml += "<Type>" + s.type + "</Type>";
        xml += "<Name>" + s.name + "</Name><Create>" + s.create + "</Create><Convert>" + s.convert + "</Convert></" +
               tab + ">\n";
    }
    xml += "    </A>\n";
    for (const char* kind : {"U", "F", "T"})
        xml += std::string("    <") + kind + "><MidCnt>0</MidCnt></" + kind + ">\n";
    return xml + "  </Conv>\n</root>\n";
}

class CondenserConversion : public SummaryDbTest {
protected:
    std::string writeDefinitionFile(const std::string& xml)
    {
        const std::string path = m_dir / "gwlog.xml";
        writeFile(path, xml);
        return path;
    }

    // One recorded action at 10:00 (slot 120) in data file fileId of the day.
    void writeActionFile(int day = kDay, uint32_t fileId = 0)
    {
        writeRecords('A', {actionRecord({1, 2, 3, 4, 5, 6, 3, "10:00:00", 0, 7, 8})}, day, fileId);
    }

    ScratchDir m_dir;
};

// A kind that feeds no summary table is still recorded as converted, committed, and its memory
// table dropped.
TEST_F(CondenserConversion, KindWithoutSummaryTablesIsStillRecorded)
{
    const std::string xml = writeDefinitionFile(definitionFile({actionSummary("MidA1D_")}, 0));
    writeActionFile();
    {
        auto table = builder('A', kDay, 0, xml);
        ASSERT_TRUE(table->processFile());
    }  // a transaction left open would be rolled back here
    EXPECT_EQ(bookkeeping(), sorted({"A\t0\t0\t0", "U\t0\t0\t0"}));
    EXPECT_EQ(tables(), Rows{"LogMid_7_20120322"});
    EXPECT_EQ(store.savedFileId(kDay, 'A'), 0);
}

struct UpgradeCase {
    int upgradeDate;
    int day;
    Rows filled;      // hold the file's row
    Rows passedOver;  // neither created nor filled

    friend void PrintTo(const UpgradeCase& c, std::ostream* out) { *out << c.upgradeDate << "/" << c.day; }
};

class CondenserUpgradeDate : public CondenserConversion, public ::testing::WithParamInterface<UpgradeCase> {};

// Day tables marked "1D" are left alone on the upgrade day only; week and month tables up to the
// week and month of the upgrade day are left alone.
TEST_P(CondenserUpgradeDate, TablesOfTheUpgradePeriodArePassedOver)
{
    const UpgradeCase& c = GetParam();
    const std::string xml = writeDefinitionFile(definitionFile({actionSummary("MidA1D_"), actionSummary("MidADay_"),
                                                                actionSummary("MidA7W_", "Week"),
                                                                actionSummary("MidA1M_", "Month")}));
    writeActionFile(c.day);
    auto table = builder('A', c.day, 0, xml, c.upgradeDate);
    ASSERT_TRUE(table->processFile());
    for (const std::string& filled : c.filled) {
        const bool dayTable = filled.find("Day_") != std::string::npos || filled.find("1D_") != std::string::npos;
        const std::string key = dayTable ? "time" : "lastday";
        const std::string row = (dayTable ? "120" : std::to_string(c.day)) + "\t1\t0\t0";
        EXPECT_EQ(queryRows(*root, "select " + key + ",recordcount,rejectedcount,viruscount from " + filled), Rows{row})
            << filled;
    }
    for (const std::string& passed : c.passedOver)
        EXPECT_FALSE(tableExists(passed)) << passed;
    EXPECT_EQ(bookkeeping(c.day), sorted({"A\t0\t0\t0", "U\t0\t0\t0"}));
}

INSTANTIATE_TEST_SUITE_P(
    Days, CondenserUpgradeDate,
    ::testing::Values(
        UpgradeCase{20120322, 20120322, {"MidADay_20120322"}, {"MidA1D_20120322", "MidA7W_20120324", "MidA1M_20120331"}},
        UpgradeCase{20120322, 20120324, {"MidA1D_20120324", "MidADay_20120324"}, {"MidA7W_20120324", "MidA1M_20120331"}},
        UpgradeCase{20120322, 20120325, {"MidA1D_20120325", "MidADay_20120325", "MidA7W_20120331"}, {"MidA1M_20120331"}},
        UpgradeCase{20120322, 20120401, {"MidA1D_20120401", "MidADay_20120401", "MidA7W_20120407", "MidA1M_20120430"}, {}},
        UpgradeCase{20120322, 20120321, {"MidA1D_20120321", "MidADay_20120321"}, {"MidA7W_20120324", "MidA1M_20120331"}},
        UpgradeCase{19700101, 20120322, {"MidA1D_20120322", "MidADay_20120322", "MidA7W_20120324", "MidA1M_20120331"}, {}}),
    [](const ::testing::TestParamInfo<UpgradeCase>& info) {
        return "Upgrade" + std::to_string(info.param.upgradeDate) + "Day" + std::to_string(info.param.day);
    });

struct BrokenStep {
    const char* name;
    bool brokenCreate;  // else the Convert statement fails

    friend void PrintTo(const BrokenStep& step, std::ostream* out) { *out << step.name; }
};

class CondenserBadTable : public CondenserConversion, public ::testing::WithParamInterface<BrokenStep> {};

// A summary table whose creation or conversion fails in the server is retired after 100 failures:
// until then every attempt is rolled back whole; from then on it is passed over, with one message,
// and the other tables of the kind are converted.
TEST_P(CondenserBadTable, RetiredAfterOneHundredFailures)
{
    SummaryDefinition week = actionSummary("MidA7W_", "Week");
    if (GetParam().brokenCreate)
        week.create = "create table %s(not valid)";
    else
        week.convert = "insert into MidA7W_%s(no_such_column) select lastday from %s";
    const std::string xml =
        writeDefinitionFile(definitionFile({actionSummary("MidA1D_"), week, actionSummary("MidA1M_", "Month")}));
    writeActionFile(kDay, 0);
    writeActionFile(kDay, 1);
    store.setAge(kDay, 'A', 1, 0);  // still being written: file 0 is taken up alone

    auto table = builder('A', kDay, 0, xml);
    const std::string message = "midtable " + database() + "MidA7W_20120324 is bad, skipped!";
    for (int attempt = 1; attempt <= 100; ++attempt) {
        ASSERT_FALSE(table->processFile()) << attempt;
        if (attempt == 1 || attempt == 100) {
            EXPECT_TRUE(bookkeeping().empty()) << attempt;
            EXPECT_TRUE(queryRows(*root, "select * from MidA1D_20120322").empty()) << attempt;
            EXPECT_FALSE(log.contains(message)) << attempt;
        }
    }
    EXPECT_EQ(store.savedFileId(kDay, 'A'), -1);
    EXPECT_TRUE(log.hasLine(LOG_ERROR, "convert memtable " + memTable('A') + " failed!") ||
                log.hasLine(LOG_ERROR, "create table for " + memTable('A') + " faild"));

    ASSERT_TRUE(table->processFile());
    EXPECT_TRUE(log.hasLine(LOG_ERROR, message));
    EXPECT_EQ(queryRows(*root, "select time,recordcount from MidA1D_20120322"), Rows{"120\t1"});
    EXPECT_EQ(queryRows(*root, "select lastday,recordcount from MidA1M_20120331"), Rows{"20120322\t1"});
    if (GetParam().brokenCreate) {
        EXPECT_FALSE(tableExists("MidA7W_20120324"));
    } else {
        EXPECT_TRUE(queryRows(*root, "select * from MidA7W_20120324").empty());
    }

    // The next file of the same week: still passed over, without a second message.
    table->setFile(store.device(), kDevId, 'A', kDay, 1);
    ASSERT_TRUE(table->processFile());
    EXPECT_EQ(countOccurrences(log.text(), "is bad, skipped!"), 1u);
    EXPECT_EQ(queryRows(*root, "select lastday,recordcount from MidA1M_20120331"), Rows{"20120322\t2"});
    EXPECT_EQ(bookkeeping(), sorted({"A\t0\t0\t0", "U\t0\t0\t0", "A\t1\t0\t0", "U\t1\t0\t0"}));
}

INSTANTIATE_TEST_SUITE_P(Steps, CondenserBadTable,
                         ::testing::Values(BrokenStep{"Create", true}, BrokenStep{"Convert", false}),
                         [](const ::testing::TestParamInfo<BrokenStep>& info) { return std::string(info.param.name); });

// Templates are filled in by hand: anything but the expected %s placeholders (and %%) is refused
// rather than handed to a formatter.
TEST_F(CondenserConversion, TemplateWithOtherConversionsIsRefused)
{
    struct Case {
        const char* name;
        std::string badTemplate;
        bool inMemoryTable;  // else the summary table's Convert
        const char* stepFailure;
    };
    const std::string goodConvert = actionSummary("MidA1D_").convert;
    const Case cases[] = {
        {"percent d", "create table %s(a int)engine=memory comment '%d'", true, "CreateMemTable failed"},
        {"second %s", "create table %s(a int)engine=memory comment '%s'", true, "CreateMemTable failed"},
        {"percent n", goodConvert + " -- %n", false, "Convert failed"},
        {"third %s", goodConvert + " -- %s", false, "Convert failed"},
        {"trailing %", goodConvert + " %", false, "Convert failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDatabase scratch(database() + "_t");
        SummaryDefinition day = actionSummary("MidA1D_");
        std::string mem = kMemDefinitions;
        if (c.inMemoryTable) {
            mem = withActionMemCreate([&](const std::string&) { return c.badTemplate; });
        } else {
            day.convert = c.badTemplate;
        }
        const std::string xml = writeDefinitionFile(definitionFile({day}, -1, mem));
        writeActionFile();
        {
            PipelineMidTable table(scratch.name(), xml);
            table.setFile(store.device(), kDevId, 'A', kDay, 0);
            EXPECT_FALSE(table.processFile());
        }
        EXPECT_TRUE(log.hasLine(LOG_ERROR, "statement template " + c.badTemplate + " is not valid"));
        EXPECT_TRUE(log.hasLine(LOG_ERROR, c.stepFailure));
        RootConnection check(scratch.name());
        EXPECT_TRUE(queryRows(check, "select * from LogMid_7_20120322").empty());
    }
}

// "%%" in a template is a literal percent sign.
TEST_F(CondenserConversion, DoublePercentIsALiteralPercent)
{
    SummaryDefinition day = actionSummary("MidA1D_");
    day.create = "create table %s(time int not null, recordcount bigint unsigned, rejectedcount bigint unsigned, "
                 "viruscount bigint unsigned, primary key(time))engine=innodb comment '100%%'";
    const std::string xml = writeDefinitionFile(definitionFile({day}));
    writeActionFile();
    auto table = builder('A', kDay, 0, xml);
    ASSERT_TRUE(table->processFile());
    EXPECT_EQ(queryRows(*root, "select table_comment from information_schema.tables where table_schema = '" +
                                   database() + "' and table_name = 'MidA1D_20120322'"),
              Rows{"100%"});
}

struct LengthCase {
    const char* name;
    bool inMemoryTable;  // else the summary table's Convert
    size_t length;       // of the statement once filled in
    bool works;

    friend void PrintTo(const LengthCase& c, std::ostream* out) { *out << c.name; }
};

class CondenserLongStatement : public CondenserConversion, public ::testing::WithParamInterface<LengthCase> {};

// Statements are cut at 1023 characters: one of 1023 runs; one of 1024 loses its last character,
// which here closes a comment, and fails in the server.
TEST_P(CondenserLongStatement, CutAt1023Characters)
{
    const LengthCase& c = GetParam();
    std::string mem = kMemDefinitions;
    SummaryDefinition day = actionSummary("MidA1D_");
    if (c.inMemoryTable) {
        const std::string memName = memTable('A');
        mem = withActionMemCreate([&](const std::string& original) {
            const size_t filled = original.size() - 2 + memName.size();
            return original + " /*" + std::string(c.length - filled - 5, 'x') + "*/";
        });
    } else {
        const size_t filled = day.convert.size() - 4 + 8 + memTable('A').size();
        ASSERT_LT(filled + 4, c.length);
        day.convert += " /*" + std::string(c.length - filled - 5, 'x') + "*/";
    }
    const std::string xml = writeDefinitionFile(definitionFile({day}, -1, mem));
    writeActionFile();
    auto table = builder('A', kDay, 0, xml);
    EXPECT_EQ(table->processFile(), c.works);
    if (c.works) {
        EXPECT_EQ(queryRows(*root, "select time,recordcount from MidA1D_20120322"), Rows{"120\t1"});
        EXPECT_EQ(bookkeeping(), sorted({"A\t0\t0\t0", "U\t0\t0\t0"}));
    } else {
        // The server refused the statement (the logged line is itself cut before the error text).
        EXPECT_TRUE(log.contains(c.inMemoryTable ? "execute create table " + memTable('A') + "("
                                                 : std::string("execute insert into MidA1D_20120322(")));
        EXPECT_TRUE(log.hasLine(LOG_ERROR, c.inMemoryTable ? "CreateMemTable failed" : "Convert failed"));
        EXPECT_TRUE(bookkeeping().empty());
        if (tableExists("MidA1D_20120322")) {
            EXPECT_TRUE(queryRows(*root, "select * from MidA1D_20120322").empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, CondenserLongStatement,
                         ::testing::Values(LengthCase{"MemoryTable1023", true, 1023, true},
                                           LengthCase{"MemoryTable1024", true, 1024, false},
                                           LengthCase{"Convert1023", false, 1023, true},
                                           LengthCase{"Convert1024", false, 1024, false}),
                         [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

}  // namespace
