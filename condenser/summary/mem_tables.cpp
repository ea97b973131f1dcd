// Memory tables: which scratch tables a data file still needs, creating them from the definition
// file, and folding every record of the file into them with one upsert per record.
#include <cstdio>
#include <cstdlib>

#include "common/platform/clock.h"
#include "common/runtime/run_log.h"
#include "condenser/mid_table.h"
#include "common/runtime/running_flag.h"
#include "condenser/summary/time_slot.h"
#include "condenser/text/xml_document.h"

namespace {
constexpr uint32_t kUrlServiceCrc = 0xC3993951;    // action records of this service also feed U
constexpr uint32_t kIgnoredOnlineCrc = 0xCB7741C5;  // online-time records of this service are left out

// Each kind reads fixed fields up to these payload lengths. A shorter record (an empty or cut
// payload) holds no row of the kind: summing it would add a row of zeros.
constexpr uint32_t kActionFieldsEnd = layout::action::kIndex4 + 4;
// U checks its own shorter length, up to index3. A record can therefore count as short for A and
// not for U, or the other way round.
constexpr uint32_t kUrlFieldsEnd = layout::action::kIndex3 + 4;
// The down-stream volume is read as an 8-byte field, so the payload must reach 8 bytes past its
// offset.
constexpr uint32_t kTrafficFieldsEnd = layout::traffic::kDownStreamFlux + 8;
constexpr uint32_t kOnlineFieldsEnd = layout::online::kSeconds + 4;

// The counters an action record adds: result 3 is recorded, 2 rejected, 4 a virus; any other
// result touches its row with zeros.
struct ActionCounters {
    unsigned recorded, rejected, virus;
};

// For example, result 3 gives {1,0,0}. Result 7 gives {0,0,0}, but the record is still upserted,
// so its key row exists even with zero counts.
ActionCounters countersOf(const layout::ActionView& action)
{
    int32_t result = action.netAction();
    return {result == 3 ? 1u : 0u, result == 2 ? 1u : 0u, result == 4 ? 1u : 0u};
}

// Turns the record's time-of-day text into the slot value that fills the time column.
int slotOf(std::string_view timeOfDay)
{
    return TimeSlot(timeOfDay.data(), timeOfDay.size());
}
}  // namespace

std::string CMidTable::MemTableName(char kind) const
{
    char name[kStatementSize];
    // Gives the day in 8 digits, the file id in 3 digits, the device id and the kind letter. For
    // example, day 123, file 7, device d1 and kind A give "Mem_00000123_007_d1_A". The last
    // character is always the kind, which CreateMemTable and the conversion read back with
    // name.back().
    snprintf(name, sizeof name, "Mem_%08d_%03d_%s_%c", m_curReader->Day(), m_curFileId, m_curDevId.c_str(), kind);
    return name;
}

// The list holds at most two names, because GetMemTableNameList lists at most A and U. A linear
// search is enough.
bool CMidTable::IsMemTableNeeded(const std::string& name) const
{
    for (const auto& listed : m_memTableNames)
        if (listed == name)
            return true;
    return false;
}

// A leftover memory table from an interrupted run is dropped; the kind is listed unless the
// bookkeeping table already records it as converted.
bool CMidTable::ListMemTable(char kind, int converted)
{
    std::string name = MemTableName(kind);
    // Any existing table of this name is dropped before the converted check. This means sums left
    // by an interrupted run are never added to again. A failed drop fails the listing.
    if (TableExists(name) && ExecuteFormatted("drop table %s", name.c_str()) != 0)
        return false;
    // IsFileConverted returns -1 when the bookkeeping table could not be created or queried.
    if (converted < 0)
        return false;
    // A kind that is already recorded as converted is left out. MakeMemTable and Convert then skip
    // it.
    if (converted == 0)
        m_memTableNames.push_back(name);
    return true;
}

bool CMidTable::GetMemTableNameList()
{
    // The list is cleared first, so names from the previous file never carry over. The database is
    // selected before any bookkeeping lookup runs.
    m_memTableNames.clear();
    if (m_mysql->use(m_curDatabase.c_str()) != 0)
        return false;
    int day = m_curReader->Day();
    char type = m_curReader->Type();
    switch (type) {
    case 'A': {
        int convertedA = IsFileConverted(day, m_curFileId, 'A', m_curDevId.c_str());
        int convertedU = IsFileConverted(day, m_curFileId, 'U', m_curDevId.c_str());
        // An A file feeds two memory tables, each with its own bookkeeping entry. Because of &&, U
        // is not listed when listing A fails.
        return ListMemTable('A', convertedA) && ListMemTable('U', convertedU);
    }
    case 'F':
    case 'T':
        return ListMemTable(type, IsFileConverted(day, m_curFileId, type, m_curDevId.c_str()));
    default:
        // Other file types list nothing, so MakeMemTable returns at once and Convert does nothing.
        return true;
    }
}

bool CMidTable::CreateMemTable()
{
    for (const auto& name : m_memTableNames) {
        // An existing table is kept as it is. Only missing tables are created from the definition
        // file, which is parsed again for each one.
        if (TableExists(name))
            continue;
        CXmlDocument document;
        if (!ParseDefinitionFile(document, "parse xml file %s failed"))
            return false;
        std::string text;
        if (!LookupNode(document, "/root/Mem/MidCnt", text))
            return false;
        int count = atoi(text.c_str());
        for (int i = 1; i <= count; ++i) {
            char path[kStatementSize];
            snprintf(path, sizeof path, "/root/Mem/MidTab%d/Name", i);
            if (!LookupNode(document, path, text))
                return false;
            // A definition entry matches when its Name is just the kind letter. Every matching
            // entry's Create template runs, with the memory table name filling its %s.
            if (text != std::string(1, name.back()))
                continue;
            snprintf(path, sizeof path, "/root/Mem/MidTab%d/Create", i);
            if (!LookupNode(document, path, text))
                return false;
            if (ExecuteTemplate(text, name.c_str()) != 0)
                return false;
        }
    }
    return true;
}

bool CMidTable::MakeMemTable()
{
    if (m_memTableNames.empty())
        return true;
    int64_t start = platform::monotonicMs();
    int rc = m_curReader->OpenFile(m_curFileId);
    // A reader that hits end of data on open means the file header is bad. The file counts as done
    // (true), so it is skipped and not retried.
    if (rc == logstore::kEndOfData) {
        runLog().log(LOG_ERROR, "%d file is wrong file header, should be skipped", m_curFileId);
        m_curReader->CloseFile();
        return true;
    }
    if (rc != 0) {
        // The file could not be opened (logged by the reader): it is taken up again later.
        m_curReader->CloseFile();
        return false;
    }
    char type = m_curReader->Type();
    int records = 0;
    uint32_t bytes = 0;
    // Short-record counts are kept per file and reported once the file is finished.
    m_shortRecords.clear();
    do {
        rc = m_curReader->ReadRecords(m_recordBuffer.get(), bytes);
        TRACE_LOG("Midtable", "read %u bytes ok", bytes);
        // Each record is a 4-byte length followed by that many payload bytes. For example, with
        // bytes = 30, a first length of 10 moves pos to 14 and a second length of 12 moves it to
        // 30, which ends the loop.
        for (uint32_t pos = 0; pos + 4 <= bytes;) {
            uint32_t length = decodeU32(m_recordBuffer.get() + pos);
            layout::PayloadView payload(m_recordBuffer.get() + pos + 4, length);
            bool handled = true;
            switch (type) {
            // An A record goes through both kinds. Because of &&, U is tried only after A's upsert
            // succeeded.
            case 'A': handled = MakeTypeA(payload) && MakeTypeU(payload); break;
            case 'F': handled = MakeTypeF(payload); break;
            case 'T': handled = MakeTypeT(payload); break;
            default: break;
            }
            // A single failed upsert fails the whole file. When the file is taken up again,
            // ListMemTable drops the partly filled table.
            if (!handled) {
                m_curReader->CloseFile();
                return false;
            }
            pos += 4 + length;
            ++records;
        }
        TRACE_LOG("Midtable", "finished %d records", records);
        // The reader hands over records with every 0 it returns; a read that brought nothing
        // without reaching the end leaves the loop (and fails the file) rather than spin.
    } while (rc == 0 && bytes > 0 && isRunning());
    TRACE_LOG("Midtable", "deal with %d records done in %d seconds", records, int((platform::monotonicMs() - start) / 1000));
    for (const auto& [kind, count] : m_shortRecords)
        TRACE_LOG("Midtable", "%s: %d records too short for its fields, skipped", MemTableName(kind).c_str(), count);
    m_curReader->CloseFile();
    // Only reaching end of data counts as success. A stop request or a read error returns false.
    return rc == logstore::kEndOfData;
}

bool CMidTable::HoldsFields(const layout::PayloadView& payload, uint32_t fieldsEnd, char kind)
{
    if (payload.holds(0, fieldsEnd))
        return true;
    // A short record is skipped rather than failing the file, and it is counted under the kind
    // that found it short.
    ++m_shortRecords[kind];
    return false;
}

bool CMidTable::MakeTypeA(const layout::PayloadView& payload)
{
    std::string name = MemTableName('A');
    // The name is built and searched again for every record.
    if (!IsMemTableNeeded(name)) {
        TRACE_LOG("Midtable", "%s not need to make", name.c_str());
        return true;
    }
    if (!HoldsFields(payload, kActionFieldsEnd, 'A'))
        return true;
    layout::ActionView r(payload);
    ActionCounters c = countersOf(r);
    // The counters appear twice: once as the values of a new row and once as the increments for an
    // existing key.
    return ExecuteFormatted(
               "insert into %s(group_crc,user_crc,host_ip,serv_crc,app_crc,private_type,recordcount,rejectedcount,viruscount,index3,index4,time,lastday)values(%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%d,%d)on duplicate key update recordcount=recordcount+%u,rejectedcount=rejectedcount+%u,viruscount=viruscount+%u",
               name.c_str(), r.groupCrc(), r.userCrc(), r.hostIp(), r.servCrc(), r.appCrc(), r.privateType(),
               c.recorded, c.rejected, c.virus, r.index3(), r.index4(), slotOf(r.timeOfDay()), m_curReader->Day(),
               c.recorded, c.rejected, c.virus) == 0;
}

bool CMidTable::MakeTypeU(const layout::PayloadView& payload)
{
    std::string name = MemTableName('U');
    if (!IsMemTableNeeded(name)) {
        TRACE_LOG("Midtable", "%s not need to make", name.c_str());
        return true;
    }
    if (!HoldsFields(payload, kUrlFieldsEnd, 'U'))
        return true;
    layout::ActionView r(payload);
    // Only records of that one service with a nonzero index1 make a U row. All others succeed
    // without writing anything.
    if (r.servCrc() != kUrlServiceCrc || r.index1() == 0)
        return true;
    ActionCounters c = countersOf(r);
    return ExecuteFormatted(
               "insert into %s(group_crc,user_crc,host_ip,serv_crc,app_crc,index1,index3,recordcount,rejectedcount,viruscount,time,lastday)values(%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%d,%d)on duplicate key update recordcount=recordcount+%u,rejectedcount=rejectedcount+%u,viruscount=viruscount+%u",
               name.c_str(), r.groupCrc(), r.userCrc(), r.hostIp(), r.servCrc(), r.appCrc(), r.index1(), r.index3(),
               c.recorded, c.rejected, c.virus, slotOf(r.timeOfDay()), m_curReader->Day(), c.recorded, c.rejected,
               c.virus) == 0;
}

bool CMidTable::MakeTypeF(const layout::PayloadView& payload)
{
    std::string name = MemTableName('F');
    if (!IsMemTableNeeded(name)) {
        TRACE_LOG("Midtable", "%s not need to make", name.c_str());
        return true;
    }
    if (!HoldsFields(payload, kTrafficFieldsEnd, 'F'))
        return true;
    layout::TrafficView r(payload);
    unsigned long long up = r.upStreamFlux(), down = r.downStreamFlux();
    // For example, up = 2^64-1 and down = 1 give a total of 0.
    unsigned long long total = up + down;  // wraps at 64 bits, as the counters do
    return ExecuteFormatted(
               "insert into %s(group_crc, user_crc,host_ip,serv_crc,app_crc,line_no,up_stream_flux,down_stream_flux,total_stream_flux, time)values(%u,%u,%u,%u,%u,%u,%llu,%llu,%llu,%d)on duplicate key update up_stream_flux = up_stream_flux + %llu,down_stream_flux = down_stream_flux + %llu,total_stream_flux = total_stream_flux + %llu",
               name.c_str(), r.groupCrc(), r.userCrc(), r.hostIp(), r.servCrc(), r.appCrc(), r.lineNo(), up, down,
               total, slotOf(r.timeOfDay()), up, down, total) == 0;
}

bool CMidTable::MakeTypeT(const layout::PayloadView& payload)
{
    // Unlike the other kinds, T checks length and the ignored service before the needed check. A
    // short T record is therefore counted even when T is not listed.
    if (!HoldsFields(payload, kOnlineFieldsEnd, 'T'))
        return true;
    layout::OnlineTimeView r(payload);
    if (r.servCrc() == kIgnoredOnlineCrc)
        return true;
    std::string name = MemTableName('T');
    if (!IsMemTableNeeded(name)) {
        TRACE_LOG("Midtable", "%s not need to make", name.c_str());
        return true;
    }
    // The slot is cast to unsigned and printed with %u, so a negative slot appears as its 32-bit
    // unsigned value.
    return ExecuteFormatted(
               "insert into %s(group_crc,user_crc,host_ip,serv_crc,app_crc,seconds,time)values(%u,%u,%u,%u,%u,%u,%u)on duplicate key update seconds=seconds+%u",
               name.c_str(), r.groupCrc(), r.userCrc(), r.hostIp(), r.servCrc(), r.appCrc(), r.seconds(),
               unsigned(slotOf(r.timeOfDay())), r.seconds()) == 0;
}
