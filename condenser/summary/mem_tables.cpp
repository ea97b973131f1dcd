// Memory tables: which scratch tables a data file still needs, creating them from the definition
// file, and filling them with the records of the file, added up per key in the process and
// written with multi-row upserts.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/logstore/byte_codec.h"
#include "common/platform/clock.h"
#include "common/runtime/run_log.h"
#include "common/runtime/running_flag.h"
#include "condenser/mid_table.h"
#include "condenser/summary/time_slot.h"
#include "condenser/text/xml_document.h"

namespace {
constexpr uint32_t kUrlServiceCrc = 0xC3993951;    // action records of this service also feed U
constexpr uint32_t kIgnoredOnlineCrc = 0xCB7741C5;  // online-time records of this service are left out

// Each kind reads fixed fields up to these payload lengths. A shorter record (an empty or cut
// payload) holds no row of the kind: summing it would add a row of zeros.
constexpr uint32_t kActionFieldsEnd = layout::action::kIndex4 + 4;
constexpr uint32_t kUrlFieldsEnd = layout::action::kIndex3 + 4;
constexpr uint32_t kTrafficFieldsEnd = layout::traffic::kDownStreamFlux + 8;
constexpr uint32_t kOnlineFieldsEnd = layout::online::kSeconds + 4;

// A statement travels in one packet with its command: keep this much of the server's packet
// limit to spare.
constexpr uint64_t kPacketReserve = 1024;

// The counters an action record adds: result 3 is recorded, 2 rejected, 4 a virus; any other
// result touches its row with zeros.
memrows::ActionCounts countersOf(const layout::ActionView& action)
{
    int32_t result = action.netAction();
    return {result == 3 ? 1u : 0u, result == 2 ? 1u : 0u, result == 4 ? 1u : 0u};
}

// The slot as the 32 bits of its int value, the last grouping word of every kind.
uint32_t slotOf(std::string_view timeOfDay)
{
    return static_cast<uint32_t>(TimeSlot(timeOfDay.data(), timeOfDay.size()));
}

bool hasMode(const std::string& modes, const char* mode)
{
    const size_t length = strlen(mode);
    for (size_t at = 0; at <= modes.size();) {
        size_t comma = modes.find(',', at);
        if (comma == std::string::npos)
            comma = modes.size();
        if (comma - at == length && modes.compare(at, length, mode) == 0)
            return true;
        at = comma + 1;
    }
    return false;
}

// Strict for transactional tables only, the server cuts a value out of a column's range in any
// row of a multi-row statement into a memory table but the first (with a warning), where one
// upsert per record failed. Strict for all tables, the whole statement fails, as it did.
std::string strictFillPrefix(const std::string& modes)
{
    if (!hasMode(modes, "STRICT_TRANS_TABLES") || hasMode(modes, "STRICT_ALL_TABLES"))
        return "";
    if (modes.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_,") != std::string::npos)
        return "";
    return "set statement sql_mode='" + modes + ",STRICT_ALL_TABLES' for ";
}
}  // namespace

std::string CMidTable::MemTableName(char kind) const { return MemTableNameOf(m_curFileId, kind); }

std::string CMidTable::MemTableNameOf(int fileId, char kind) const
{
    char name[kStatementSize];
    snprintf(name, sizeof name, "Mem_%08d_%03d_%s_%c", m_curReader->Day(), fileId, m_curDevId.c_str(), kind);
    return name;
}

// A leftover memory table from an interrupted run is dropped; the kind is listed unless the
// bookkeeping table already records it as converted.
bool CMidTable::ListMemTable(char kind, int converted)
{
    std::string name = MemTableName(kind);
    if (TableExists(name) && ExecuteFormatted("drop table %s", name.c_str()) != 0)
        return false;
    if (converted < 0)
        return false;
    if (converted == 0)
        m_memTableNames.push_back(name);
    return true;
}

bool CMidTable::GetMemTableNameList()
{
    m_memTableNames.clear();
    m_runFiles.assign(1, m_curFileId);
    m_followers.clear();
    if (m_mysql->use(m_curDatabase.c_str()) != 0)
        return false;
    int day = m_curReader->Day();
    char type = m_curReader->Type();
    switch (type) {
    case 'A': {
        int convertedA = IsFileConverted(day, m_curFileId, 'A', m_curDevId.c_str());
        int convertedU = IsFileConverted(day, m_curFileId, 'U', m_curDevId.c_str());
        return ListMemTable('A', convertedA) && ListMemTable('U', convertedU);
    }
    case 'F':
    case 'T':
        return ListMemTable(type, IsFileConverted(day, m_curFileId, type, m_curDevId.c_str()));
    default:
        return true;
    }
}

bool CMidTable::CreateMemTable()
{
    for (const auto& name : m_memTableNames) {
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

bool CMidTable::ReadFillLimits()
{
    if (m_fillLimitsSession != 0 && m_mysql->connected() && m_fillLimitsSession == m_mysql->connects())
        return true;
    std::vector<std::string> values;
    if (m_mysql->selectRow("select @@max_allowed_packet, @@sql_mode", values) != 0 || values.size() != 2)
        return false;
    const uint64_t packet = strtoull(values[0].c_str(), nullptr, 10);
    m_serverStatementLimit = size_t(packet > 2 * kPacketReserve ? packet - kPacketReserve : packet / 2);
    m_fillPrefix = strictFillPrefix(values[1]);
    m_fillLimitsSession = m_mysql->connects();
    return true;
}

bool CMidTable::SendFillStatement(const std::string& statement, char kind, uint32_t rows)
{
    // A fill cut short by a stop fails: the file is neither converted nor recorded now.
    if (!isRunning())
        return false;
    TRACE_LOG("Midtable", "%s: %u rows in %zu bytes: %s", m_fill.name(kind).c_str(), rows, statement.size(),
              statement.c_str());
    return Execute(statement.c_str()) == 0;
}

bool CMidTable::FoldRecords(uint32_t bytes, int& records)
{
    const char type = m_curReader->Type();
    const unsigned char* data = m_recordBuffer.data();
    for (uint32_t pos = 0; pos + 4 <= bytes;) {
        uint32_t length = decodeU32(data + pos);
        layout::PayloadView payload(data + pos + 4, length);
        bool handled = true;
        switch (type) {
        case 'A': handled = MakeTypeA(payload) && MakeTypeU(payload); break;
        case 'F': handled = MakeTypeF(payload); break;
        case 'T': handled = MakeTypeT(payload); break;
        default: break;
        }
        if (!handled)
            return false;
        pos += 4 + length;
        ++records;
    }
    return true;
}

bool CMidTable::MakeMemTable()
{
    m_runFiles.assign(1, m_curFileId);
    if (m_memTableNames.empty())
        return true;
    int64_t start = platform::monotonicMs();
    int rc = m_curReader->OpenFile(m_curFileId);
    if (rc == logstore::kEndOfData) {
        runLog().log(LOG_ERROR, "%d file is wrong file header, should be skipped", m_curFileId);
        m_curReader->CloseFile();
        return true;
    }
    if (rc != 0 || !ReadFillLimits()) {
        // The file could not be opened, or the server not asked (logged): it is taken up again.
        m_curReader->CloseFile();
        return false;
    }
    m_fill.begin(m_curReader->Day(), std::min(m_fillStatementCap, m_serverStatementLimit), m_fillPrefix);
    for (const auto& name : m_memTableNames)
        m_fill.fill(name.back(), name);

    int records = 0;
    uint32_t bytes = 0;
    uint64_t fileBytes = 0;
    int fills = 0;
    m_shortRecords.clear();
    do {
        rc = m_curReader->ReadRecords(m_recordBuffer, bytes);
        TRACE_LOG("Midtable", "read %u bytes ok", bytes);
        if (!FoldRecords(bytes, records)) {
            m_curReader->CloseFile();
            return false;
        }
        fileBytes += bytes;
        fills += bytes > 0;
        TRACE_LOG("Midtable", "finished %d records", records);
        // The reader hands over records with every 0 it returns; a read that brought nothing
        // without reaching the end leaves the loop (and fails the file) rather than spin.
    } while (rc == 0 && bytes > 0 && isRunning());
    m_curReader->CloseFile();
    TRACE_LOG("Midtable", "deal with %d records done in %d seconds", records, int((platform::monotonicMs() - start) / 1000));
    // Only a file read to its end is written: a stop or a failed read leaves it for later.
    if (rc != logstore::kEndOfData)
        return false;
    // Ready files after it share its memory tables when the file came in one fill.
    if (fills <= 1 && !FoldFollowers(fileBytes))
        return false;
    for (const auto& [kind, count] : m_shortRecords)
        TRACE_LOG("Midtable", "%s: %d records too short for its fields, skipped", MemTableName(kind).c_str(), count);
    if (!m_fill.finish())
        return false;
    for (const auto& name : m_memTableNames) {
        const MemTableFill::Figures& f = m_fill.figures(name.back());
        TRACE_LOG("Midtable", "%s: %llu records folded into %llu rows, %llu statements", name.c_str(),
                  static_cast<unsigned long long>(f.records), static_cast<unsigned long long>(f.rows),
                  static_cast<unsigned long long>(f.statements));
    }
    return true;
}

bool CMidTable::HoldsFields(const layout::PayloadView& payload, uint32_t fieldsEnd, char kind)
{
    if (payload.holds(0, fieldsEnd))
        return true;
    ++m_shortRecords[kind];
    return false;
}

bool CMidTable::MakeTypeA(const layout::PayloadView& payload)
{
    if (!m_fill.fills('A')) {
        TRACE_LOG("Midtable", "%s not need to make", MemTableName('A').c_str());
        return true;
    }
    if (!HoldsFields(payload, kActionFieldsEnd, 'A'))
        return true;
    layout::ActionView r(payload);
    return m_fill.addAction({r.groupCrc(), r.userCrc(), r.hostIp(), r.servCrc(), r.appCrc(), r.privateType(),
                             r.index3(), r.index4(), slotOf(r.timeOfDay())},
                            countersOf(r));
}

bool CMidTable::MakeTypeU(const layout::PayloadView& payload)
{
    if (!m_fill.fills('U')) {
        TRACE_LOG("Midtable", "%s not need to make", MemTableName('U').c_str());
        return true;
    }
    if (!HoldsFields(payload, kUrlFieldsEnd, 'U'))
        return true;
    layout::ActionView r(payload);
    if (r.servCrc() != kUrlServiceCrc || r.index1() == 0)
        return true;
    return m_fill.addUrl(
        {r.groupCrc(), r.userCrc(), r.hostIp(), r.servCrc(), r.appCrc(), r.index1(), r.index3(), slotOf(r.timeOfDay())},
        countersOf(r));
}

bool CMidTable::MakeTypeF(const layout::PayloadView& payload)
{
    if (!m_fill.fills('F')) {
        TRACE_LOG("Midtable", "%s not need to make", MemTableName('F').c_str());
        return true;
    }
    if (!HoldsFields(payload, kTrafficFieldsEnd, 'F'))
        return true;
    layout::TrafficView r(payload);
    return m_fill.addTraffic(
        {r.groupCrc(), r.userCrc(), r.hostIp(), r.servCrc(), r.appCrc(), r.lineNo(), slotOf(r.timeOfDay())},
        r.upStreamFlux(), r.downStreamFlux());
}

bool CMidTable::MakeTypeT(const layout::PayloadView& payload)
{
    if (!HoldsFields(payload, kOnlineFieldsEnd, 'T'))
        return true;
    layout::OnlineTimeView r(payload);
    if (r.servCrc() == kIgnoredOnlineCrc)
        return true;
    if (!m_fill.fills('T')) {
        TRACE_LOG("Midtable", "%s not need to make", MemTableName('T').c_str());
        return true;
    }
    return m_fill.addOnline({r.groupCrc(), r.userCrc(), r.hostIp(), r.servCrc(), r.appCrc(), slotOf(r.timeOfDay())},
                            r.seconds());
}
