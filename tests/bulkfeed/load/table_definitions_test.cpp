// The table definition file: which element defines which table, the table name put in as text,
// a table without a definition refused, and the shipped file's definitions.
#include <gtest/gtest.h>

#include <string>

#include "bulkfeed/load/table_definitions.h"
#include "support/fake_env.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"

namespace {

const char kDefinitions[] = R"(<?xml version="1.0"?>
<root>
  <Mem><MidCnt>1</MidCnt></Mem>
  <table table="AcConfig">create table `%s`(a int)</table>
  <table>
    <F>create table `%s`(time varbinary(12) default '%H:%M', n int) comment '100%'</F>
    <oprlog>create table `%s`(opr_id bigint)</oprlog>
  </table>
  <table>
    <A>create table `%s`(id int) partition by list(id) (partition p values in (3))</A>
  </table>
</root>
)";

class TableDefinitions : public ::testing::Test {
protected:
    void SetUp() override { writeFile(file, kDefinitions); }
    std::string lookup(const std::string& table, int expected = 0)
    {
        std::string statement = "left over";
        EXPECT_EQ(ReadTableDefinition(file, table, statement), expected) << table;
        return statement;
    }

    ScratchDir scratch;
    std::string file = scratch / "gwlog.xml";
    RunLogCapture log;
};

TEST_F(TableDefinitions, KeysOfTableNames)
{
    EXPECT_EQ(DefinitionKey("A20101015"), "A");
    EXPECT_EQ(DefinitionKey("oprlog"), "oprlog");
    EXPECT_EQ(DefinitionKey("logininfo"), "logininfo");
    EXPECT_EQ(DefinitionKey("AcConfig"), "AcConfig");
    EXPECT_EQ(DefinitionKey("x_oprlog_y"), "x");
}

TEST_F(TableDefinitions, EachTableFindsItsOwnElement)
{
    EXPECT_EQ(lookup("AcConfig"), "create table `AcConfig`(a int)");
    EXPECT_TRUE(log.hasLine(3, "Find and break"));
    EXPECT_EQ(lookup("oprlog"), "create table `oprlog`(opr_id bigint)");
    EXPECT_TRUE(log.hasLine(3, "Find the element and break"));
    // A is a child of the second table element: the search goes on past the first.
    EXPECT_EQ(lookup("A20101015"), "create table `A20101015`(id int) partition by list(id) (partition p values in (3))");
}

// The definition is no printf format: "%H", "%M" and a lone "%" in it stay as written.
TEST_F(TableDefinitions, TableNameIsPutInAsText)
{
    EXPECT_EQ(lookup("F20101015"),
              "create table `F20101015`(time varbinary(12) default '%H:%M', n int) comment '100%'");
}

// Without a definition of its own a table must not be created from whatever element the search
// stopped at (the condenser's memory tables, another letter's table).
TEST_F(TableDefinitions, TableWithoutDefinitionIsRefused)
{
    for (const char* table : {"T20101015", "UserName", "logininfo"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(lookup(table, -1), "");
    }
    EXPECT_TRUE(log.hasLine(2, "no definition of table T20101015 (key T) in " + file));
    EXPECT_TRUE(log.hasLine(2, "no definition of table logininfo (key logininfo) in " + file));
}

TEST_F(TableDefinitions, StatementLongerThan4095CharactersIsRefused)
{
    writeFile(file, "<root><table><F>create table `%s`(" + std::string(4070, 'c') + ")</F></table></root>");
    EXPECT_EQ(lookup("F20101015", -1), "");
    EXPECT_TRUE(log.hasLine(2, "Call snprintf failed"));
    writeFile(file, "<root><table><F>" + std::string(4086, 'c') + "%s</F></table></root>");
    EXPECT_EQ(lookup("F20101015").size(), 4095u);
}

TEST_F(TableDefinitions, UnreadableFileIsTriedTwentyTimesHalfASecondApart)
{
    FakeEnv env;
    env.setNow(1287135005);
    std::string statement;
    EXPECT_EQ(ReadTableDefinition(scratch / "absent.xml", "F20101015", statement), -1);
    const std::string text = log.text();
    int attempts = 0;
    for (size_t at = text.find("HX open file error"); at != std::string::npos;
         at = text.find("HX open file error", at + 1))
        ++attempts;
    EXPECT_EQ(attempts, 20);
    EXPECT_EQ(env.sleptMs, 19u * 500u);
    EXPECT_NE(text.find("number:2"), std::string::npos);
}

// The file the project ships defines every table of the loader and the operation log, each
// under its own name.
TEST(ShippedDefinitions, EveryLoaderTableIsDefined)
{
    const std::string file = std::string(TEST_SOURCE_DIR) + "/deploy/hx/xml/gwlog.xml";
    RunLogCapture log;
    for (char letter : std::string("ACFIMOPTUWSQ")) {
        const std::string table = std::string(1, letter) + "20101015";
        SCOPED_TRACE(table);
        std::string statement;
        ASSERT_EQ(ReadTableDefinition(file, table, statement), 0);
        EXPECT_EQ(statement.rfind("create table `" + table + "`(id bigint unsigned not null auto_increment, "
                                  "record_no int unsigned not null, device_word int unsigned not null, ", 0),
                  0u);
        EXPECT_NE(statement.find("engine=MyISAM"), std::string::npos);
        EXPECT_EQ(statement.find("%s"), std::string::npos);
    }
    std::string statement;
    ASSERT_EQ(ReadTableDefinition(file, "oprlog", statement), 0);
    EXPECT_EQ(statement.rfind("create table `oprlog`(id bigint unsigned not null auto_increment, opr_id ", 0), 0u);
}

}  // namespace
