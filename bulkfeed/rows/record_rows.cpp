// Rows of the records outside the action family: traffic (F), online time (T), W, I, S and Q.
#include "bulkfeed/rows/anaylz_to_file.h"
#include "bulkfeed/rows/five_minute_slot.h"
#include "bulkfeed/rows/orig_time_cache.h"
#include "common/runtime/run_log.h"

namespace {
const char kSource[] = "anaylztofile";

// The four leading columns of a row: \N, which a load reads as NULL, then the record's first two
// words and a 0.
constexpr const char kRowHead[] = "\\N\t%u\t%u\t%d\t";
}  // namespace

// Fixed columns first, then the time text as stored, then its slot; the row goes to EmitRow under
// table F.
int AnaylzToFile::InsertFTable(const layout::TrafficView& r)
{
    m_row.Start();
    m_row.Fixed("\\N\t%u\t%u\t%d\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%llu\t%llu\t", r.firstWord(), r.secondWord(), 0,
                r.userCrc(), r.groupCrc(), r.hostIp(), r.word24(), r.servCrc(), r.appCrc(), r.lineNo(),
                (unsigned long long)r.upStreamFlux(), (unsigned long long)r.downStreamFlux());
    m_row.PlainText(r.timeOfDay());
    // The slot is taken from the same time text as the column before it, so "12:34:56" gives
    // (12*60+34)/5 = 150.
    m_row.Fixed("\t%d\n", FiveMinuteSlot(r.timeOfDay()));
    return EmitRow(kTableF, r);
}

int AnaylzToFile::InsertTTable(uint32_t type, const layout::OnlineTimeView& r)
{
    m_row.Start();
    m_row.Fixed("\\N\t%u\t%u\t%d\t%u\t%u\t%u\t%u\t", r.firstWord(), r.secondWord(), 0, r.userCrc(), r.groupCrc(),
                r.hostIp(), r.seconds());
    m_row.PlainText(r.timeOfDay());
    m_row.Fixed("\t%u\t%u\t%u\t%u\t", r.number32(), r.number36(), r.servCrc(), r.appCrc());
    // Type 6 has no content: its row ends with an empty last column.
    if (type == layout::kOnlineTimeContent)
        m_row.Text(r.content());
    m_row.Fixed("\n");
    return EmitRow(kTableT, r);
}

int AnaylzToFile::InsertWTable(const layout::RecordWView& r)
{
    m_row.Start();
    m_row.Fixed(kRowHead, r.firstWord(), r.secondWord(), 0);
    // Text drops a character cut short at the field's end; lastText below keeps it through
    // PlainText.
    m_row.Text(r.text());
    // The small fields are cast so each argument matches its %u or %d.
    m_row.Fixed("\t%u\t%d\t%d\t%u\t%u\t%u\t%u\t", unsigned(r.small108()), int(r.signed110()), int(r.signed111()),
                r.number112(), r.number116(), unsigned(r.small120()), unsigned(r.small122()));
    m_row.PlainText(r.lastText());
    m_row.Fixed("\n");
    return EmitRow(kTableW, r);
}

int AnaylzToFile::InsertITable(const layout::RecordIView& r)
{
    char timeText[kOrigTimeSize];
    char dayText[kOrigTimeSize];
    // The time is converted before Start, so a failure returns 3 with no row begun.
    if (m_origTime.Get(r.eventTime(), timeText, dayText) != 0) {
        RUN_LOG(LOG_ERROR, kSource, "GetOrigTime failed");
        return 3;
    }
    m_row.Start();
    // The number at 20 is a 32-bit field: printed at its own width.
    m_row.Fixed("\\N\t%u\t%u\t%d\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t", r.firstWord(), r.secondWord(), 0,
                r.number(), r.numberAt(0), r.numberAt(1), r.numberAt(2), r.numberAt(3), r.numberAt(4),
                unsigned(r.smallAt(0)), unsigned(r.smallAt(1)), unsigned(r.smallAt(2)), unsigned(r.smallAt(3)));
    m_row.Text(r.text1());
    m_row.Fixed("\t");
    m_row.Text(r.text2());
    m_row.Fixed("\t");
    m_row.Text(r.text3());
    // timeText is always "hh:mm:ss" from the cache, so it goes into the fixed part without
    // escaping.
    m_row.Fixed("\t%s\n", timeText);
    return EmitRow(kTableI, r);
}

int AnaylzToFile::InsertSTable(const layout::RecordSView& r)
{
    m_row.Start();
    m_row.Fixed("\\N\t%u\t%u\t%d\t%u\t%u\t%u\t%u\t%u\t", r.firstWord(), r.secondWord(), 0, r.numberAt(0),
                r.numberAt(1), r.numberAt(2), r.numberAt(3), r.numberAt(4));
    m_row.Text(r.text1());
    m_row.Fixed("\t");
    m_row.Text(r.text2());
    m_row.Fixed("\t");
    m_row.PlainText(r.text3());
    m_row.Fixed("\n");
    return EmitRow(kTableS, r);
}

int AnaylzToFile::InsertQTable(const layout::RecordQView& r)
{
    m_row.Start();
    // The counters are cast to unsigned long long to match %llu on every platform.
    m_row.Fixed("\\N\t%u\t%u\t%d\t%u\t%u\t%u\t%u\t%llu\t%llu\t", r.firstWord(), r.secondWord(), 0, r.numberAt(0),
                r.numberAt(1), r.numberAt(2), r.numberAt(3), (unsigned long long)r.counter1(),
                (unsigned long long)r.counter2());
    m_row.PlainText(r.timeOfDay());
    // As for F rows, a time text the slot cannot read gives slot 0.
    m_row.Fixed("\t%d\n", FiveMinuteSlot(r.timeOfDay()));
    return EmitRow(kTableQ, r);
}
