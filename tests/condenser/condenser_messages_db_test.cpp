// The summary builder's fixed run-log messages, each with the failure or the cycle that makes the
// builder write it: one table of level, exact text and trigger, run against the real server. A
// message whose wording or level changed, or that its trigger no longer writes, fails its row.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "support/condenser/summary_db_fixture.h"
#include "support/fake_env.h"

namespace {

constexpr int kDay = 20120322;
constexpr const char* kDevId = "7";

// A builder whose cycles, databases, devices and days can be run one at a time.
class MessageMidTable : public PipelineMidTable {
public:
    using PipelineMidTable::PipelineMidTable;
    ~MessageMidTable() override
    {
        if (m_heldRawBuffer)
            m_rawBuffer = m_heldRawBuffer;  // freed with the other
    }

    void useDatabases(const std::string& dbinfoPath, const std::string& logDataDirectory)
    {
        m_strDbinfoPath = dbinfoPath;
        m_logDataDir = logDataDirectory;
    }
    bool runCycle() { return MakeMidTableForAllDbs(); }
    bool runDatabase(const std::string& dbPath) { return MakeMidTableForDb(dbPath); }
    bool runDevice(const std::string& devicePath)
    {
        m_curDevId = kDevId;
        return MakeMidTableForDevid(devicePath);
    }
    bool runDay(const std::string& devicePath, int day)
    {
        m_curDevPath = devicePath;
        m_curDevId = kDevId;
        return MakeMidTableForDay(day);
    }
    // The device works on day and finished its last full pass just now.
    void onDay(const std::string& devicePath, int day)
    {
        m_curDays[devicePath] = day;
        m_lastFullChecks[devicePath] = int32_t(time(nullptr));
    }
    // From now on a new reader is lent the compressed block buffer only.
    void lendOneBlockBufferOnly()
    {
        m_heldRawBuffer = m_rawBuffer;
        m_rawBuffer = nullptr;
    }

private:
    unsigned char* m_heldRawBuffer = nullptr;
};

// One row's world: a scratch database, a device with data file 0 of type A on kDay, a log-data
// directory whose database directory is the device's, a copy of the definition file, a builder
// on that file, and the run log.
struct Bench {
    explicit Bench(const std::string& name) : db(name)
    {
        logData = dir.path() + "/logdata/";
        dbPath = logData + db.name();
        device = dbPath + "/devid_" + kDevId;
        xml = dir / "gwlog.xml";
        writeFile(xml, readFile(sampleDefinitionFile()));
        std::filesystem::create_directories(logData);
        std::filesystem::create_directory_symlink(store.databaseDirectory(), dbPath);
        writeFile(dir / "dbinfo.conf", "dbcount=1\ndbname0=" + db.name() + "\n");
        store.writeData(kDay, 'A', 0);
        table = std::make_unique<MessageMidTable>(db.name(), xml);
        table->setFile(store.device(), kDevId, 'A', kDay, 0);
        table->useDatabases(dir / "dbinfo.conf", logData);
    }

    RunLogCapture log;
    ScratchDir dir;
    MidtableStore store;
    ScratchDatabase db;
    std::string logData;  // holds the database directory dbPath
    std::string dbPath;   // a link to the store's database directory
    std::string device;   // the device as a cycle over logData finds it
    std::string xml;      // the builder's definition file
    std::unique_ptr<MessageMidTable> table;
};

using Trigger = std::function<void(Bench&)>;

// The first cycle over a device whose fill fails in the server.
void firstCycleWithAFailingFill(Bench& b)
{
    b.table->failStatements("insert into Mem_");
    EXPECT_FALSE(b.table->runCycle());
}

// The file in hand, with statements containing pattern failing.
Trigger fileWithFailing(const char* pattern)
{
    return [pattern](Bench& b) {
        b.table->failStatements(pattern);
        EXPECT_FALSE(b.table->processFile());
    };
}

// The file in hand, with the definition file replaced by text after the statement containing
// pattern (an empty pattern: before the file is taken up).
Trigger fileWithDefinitionFile(const char* pattern, const char* text)
{
    return [pattern, text](Bench& b) {
        if (*pattern == '\0')
            writeFile(b.xml, text);
        else
            b.table->afterStatement(pattern, [&b, text] { writeFile(b.xml, text); });
        EXPECT_FALSE(b.table->processFile());
    };
}

// A device on its current day, which has no file after the last one summarised, while a later
// day exists.
void deviceWhoseDayIsOver(Bench& b)
{
    b.store.writeStatus(kDay, 'A', 0);
    std::filesystem::create_directories(b.store.dayDirectory(kDay + 1));
    b.table->onDay(b.store.device(), kDay);
    EXPECT_TRUE(b.table->runDevice(b.store.device()));
}

// The day's read-status directory is a file, so no read status can be written in it.
void fileWhoseStatusCannotBeSaved(Bench& b)
{
    writeFile(b.store.dayDirectory(kDay) + "/read_status", "");
    EXPECT_FALSE(b.table->processFile());
}

void dayWithoutTheRawBlockBuffer(Bench& b)
{
    b.table->lendOneBlockBufferOnly();
    EXPECT_FALSE(b.table->runDay(b.store.device(), kDay));
}

// A device path of 236 bytes: its day directories fit in 256 bytes, their read-status paths do
// not.
std::string overlongDevice(const Bench& b) { return b.dir.path() + "/" + std::string(235 - b.dir.path().size(), 'd'); }

void dayWhoseStatusPathIsTooLong(Bench& b) { EXPECT_FALSE(b.table->runDay(overlongDevice(b), kDay)); }

void missingDatabaseDirectory(Bench& b) { b.table->runDatabase(b.dir / "nodb"); }

void databaseListingCutByAReadError(Bench& b)
{
    FakeEnv listing;
    listing.failListing(b.dbPath, "devid_7", EIO);
    b.table->runDatabase(b.dbPath);
}

void fileWithARejectedHeader(Bench& b)
{
    writeFile(b.store.dataFile(kDay, 'A', 0), std::string(28, 'z'));
    EXPECT_TRUE(b.table->processFile());
}

// Start-up in a program directory without the web front end's dbinfo.conf beside it.
void startWithoutDbinfo(Bench& b)
{
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::filesystem::create_directories(b.dir / "hx");
    ASSERT_EQ(chdir((b.dir / "hx").c_str()), 0);
    CMidTable builder;
    EXPECT_FALSE(builder.Run());
    ASSERT_EQ(chdir(cwd), 0);
}

struct FixedMessage {
    const char* format;  // the message as the code writes it
    int level;
    const char* trigger;  // what makes the builder write it
    Trigger run;
    std::function<std::string(const Bench&)> text;  // the line's exact text for the bench
};

std::function<std::string(const Bench&)> plain(const char* text)
{
    return [text](const Bench&) { return std::string(text); };
}

const char* const kNoMemCount = "<root><Mem></Mem></root>";
const std::string kMemA = "Mem_20120322_000_7_A";

TEST(CondenserMessages, EachFixedMessageIsWrittenWithItsLevelAndTextByItsTrigger)
{
    const FixedMessage messages[] = {
        {"CheckAllDate for %s", LOG_INFO, "first cycle over a device", firstCycleWithAFailingFill,
         [](const Bench& b) { return "CheckAllDate for " + b.device; }},
        {"add a new dev path, need to check all devid", LOG_INFO, "first cycle over a device",
         firstCycleWithAFailingFill, plain("add a new dev path, need to check all devid")},
        {"make midtable for %d failed", LOG_WARN, "first cycle, a fill fails", firstCycleWithAFailingFill,
         plain("make midtable for 20120322 failed")},
        {"make midle table for devidpath %s failed", LOG_WARN, "first cycle, a fill fails",
         firstCycleWithAFailingFill, [](const Bench& b) { return "make midle table for devidpath " + b.device + " failed"; }},
        {"make midle table for db %s failed", LOG_WARN, "first cycle, a fill fails", firstCycleWithAFailingFill,
         [](const Bench& b) { return "make midle table for db " + b.dbPath + " failed"; }},
        {"%s change day to %d", LOG_INFO, "current day over, a later day exists", deviceWhoseDayIsOver,
         [](const Bench& b) { return b.store.device() + " change day to 20120323"; }},
        {"GetMemTableNameList failed", LOG_ERROR, "bookkeeping table cannot be made",
         fileWithFailing("create table LogMid_"), plain("GetMemTableNameList failed")},
        {"CreateMemTable failed", LOG_ERROR, "memory table cannot be made", fileWithFailing("create table Mem_"),
         plain("CreateMemTable failed")},
        {"parse xml file %s failed", LOG_ERROR, "definition file unreadable", fileWithDefinitionFile("", "<root"),
         [](const Bench& b) { return "parse xml file " + b.xml + " failed"; }},
        {"get node %s failed", LOG_ERROR, "definition file without a memory table count",
         fileWithDefinitionFile("", kNoMemCount), plain("get node /root/Mem/MidCnt failed")},
        {"MakeMemTable failed", LOG_ERROR, "a fill statement fails", fileWithFailing("insert into Mem_"),
         plain("MakeMemTable failed")},
        {"parse xml file %s faild", LOG_ERROR, "definition file unreadable after the memory tables were made",
         fileWithDefinitionFile("create table Mem_20120322_000_7_U", "<root"),
         [](const Bench& b) { return "parse xml file " + b.xml + " faild"; }},
        {"create table for %s faild", LOG_ERROR, "a summary table cannot be made", fileWithFailing("create table MidA1D_"),
         plain("create table for Mem_20120322_000_7_A faild")},
        {"convert memtable %s failed!", LOG_ERROR, "a conversion statement fails",
         fileWithFailing("insert into MidA1D_"), plain("convert memtable Mem_20120322_000_7_A failed!")},
        {"Convert failed", LOG_ERROR, "a conversion statement fails", fileWithFailing("insert into MidA1D_"),
         plain("Convert failed")},
        {"saveStatusFile %s fail", LOG_ERROR, "read status cannot be written", fileWhoseStatusCannotBeSaved,
         [](const Bench& b) { return "saveStatusFile " + b.store.statusFile(kDay, 'A') + " fail"; }},
        {"SavePos failed", LOG_ERROR, "read status cannot be written", fileWhoseStatusCannotBeSaved,
         plain("SavePos failed")},
        {"%d file is wrong file header, should be skipped", LOG_ERROR, "data file header rejected",
         fileWithARejectedHeader, plain("0 file is wrong file header, should be skipped")},
        {"param is not correct", LOG_ERROR, "one block buffer lent", dayWithoutTheRawBlockBuffer,
         plain("param is not correct")},
        {"CMidtableReader init fialed", LOG_ERROR, "one block buffer lent", dayWithoutTheRawBlockBuffer,
         plain("CMidtableReader init fialed")},
        {"GetReader failed", LOG_ERROR, "one block buffer lent", dayWithoutTheRawBlockBuffer, plain("GetReader failed")},
        {"_snprintf fail", LOG_ERROR, "read-status path too long", dayWhoseStatusPathIsTooLong, plain("_snprintf fail")},
        {"GetLastFileId failed", LOG_ERROR, "read-status path too long", dayWhoseStatusPathIsTooLong,
         plain("GetLastFileId failed")},
        {"open dir fail %s", LOG_ERROR, "database directory missing", missingDatabaseDirectory,
         [](const Bench& b) { return "open dir fail " + b.dir / "nodb/*"; }},
        {"FindNextFile error %d", LOG_ERROR, "database listing cut by a read error", databaseListingCutByAReadError,
         plain("FindNextFile error 5")},
        {"dbinfo.readConfig() error.", LOG_ERROR, "start without dbinfo.conf", startWithoutDbinfo,
         plain("dbinfo.readConfig() error.")},
        {"midtable Initialize failed", LOG_ERROR, "start without dbinfo.conf", startWithoutDbinfo,
         plain("midtable Initialize failed")},
    };
    int row = 0;
    for (const FixedMessage& m : messages) {
        SCOPED_TRACE(std::string(m.format) + " (" + m.trigger + ")");
        Bench bench("cond_message_" + std::to_string(row++));
        ASSERT_TRUE(bench.db.ok());
        m.run(bench);
        const std::string text = m.text(bench);
        EXPECT_TRUE(bench.log.hasLine(m.level, text)) << "level " << m.level << ": " << text << "\n"
                                                       << bench.log.text();
    }
}

}  // namespace
