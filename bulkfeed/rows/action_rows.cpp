// Rows of the action records (types 2, 7, 8, 9, 10): the action header into table A, the tail
// into the record's own table.
#include "bulkfeed/rows/anaylz_to_file.h"
#include "common/runtime/run_log.h"

namespace {
const char kSource[] = "anaylztofile";

// "\\N", the first two header words and the column the loader leaves at zero.
constexpr const char kRowHead[] = "\\N\t%u\t%u\t%d\t";
}  // namespace

// The header row goes to table A first. The tail row is written only when that succeeded and the
// record has a tail. Types outside the switch get the A row alone.
int AnaylzToFile::WriteAction(uint32_t type, const layout::ActionView& r)
{
    int rc = InsertActionTable(r);
    if (rc != 0) {
        // Only O and U records log the failure here; every error code is still returned to the
        // caller.
        if (rc == 3 && (type == layout::kActionO || type == layout::kActionU))
            RUN_LOG(LOG_ERROR, kSource, "InsertActionTable fail");
        return rc;
    }
    if (!r.hasTail())
        return 0;
    switch (type) {
    case layout::kActionM: return InsertMTable(r);
    case layout::kActionC: return InsertCTable(r);
    case layout::kActionO: return InsertOTable(r);
    case layout::kActionP: return InsertPUTable(kTableP, r);
    case layout::kActionU: return InsertPUTable(kTableU, r);
    }
    return 0;
}

int AnaylzToFile::InsertActionTable(const layout::ActionView& r)
{
    m_row.Start();
    // Columns: "\N" first, the two header words, a literal 0, then the ids and crcs. The time of
    // day is added through PlainText between the two fixed parts.
    m_row.Fixed("\\N\t%u\t%u\t%d\t%u\t%u\t%u\t%u\t%u\t%u\t", r.firstWord(), r.secondWord(), 0, r.userCrc(),
                r.groupCrc(), r.hostIp(), r.word24(), r.servCrc(), r.appCrc());
    m_row.PlainText(r.timeOfDay());
    m_row.Fixed("\t%u\t%u\t%u\t%u\t%u\t%u\n", r.privateType(), uint32_t(r.netAction()), r.index1(), r.index2(),
                r.index3(), r.index4());
    return EmitRow(kTableA, r);
}

int AnaylzToFile::InsertMTable(const layout::ActionView& r)
{
    m_row.Start();
    // kRowHead holds the same first four columns used by the other tail rows.
    m_row.Fixed(kRowHead, r.firstWord(), r.secondWord(), 0);
    m_row.Text(r.mText1());
    m_row.Fixed("\t%u\t", r.mNumber1());
    m_row.Text(r.mText2());
    m_row.Fixed("\t%u\t", r.mNumber2());
    m_row.Text(r.mContent());
    m_row.Fixed("\n");
    return EmitRow(kTableM, r);
}

int AnaylzToFile::InsertCTable(const layout::ActionView& r)
{
    m_row.Start();
    // The small fields are cast to unsigned so their arguments match the %u conversions.
    m_row.Fixed("\\N\t%u\t%u\t%d\t%u\t%u\t", r.firstWord(), r.secondWord(), 0, r.cNumber(), unsigned(r.cSmall()));
    m_row.Text(r.cContent());
    m_row.Fixed("\n");
    return EmitRow(kTableC, r);
}

int AnaylzToFile::InsertOTable(const layout::ActionView& r)
{
    m_row.Start();
    m_row.Fixed("\\N\t%u\t%u\t%d\t%u\t%u\t%u\t", r.firstWord(), r.secondWord(), 0, unsigned(r.oSmall1()),
                unsigned(r.oSmall2()), unsigned(r.oSmall3()));
    m_row.Text(r.oText());
    m_row.Fixed("\t");
    m_row.Text(r.oContent());
    m_row.Fixed("\n");
    return EmitRow(kTableO, r);
}

// P and U tails share one row layout; table chooses the destination, kTableP or kTableU.
int AnaylzToFile::InsertPUTable(int table, const layout::ActionView& r)
{
    m_row.Start();
    m_row.Fixed("\\N\t%u\t%u\t%d\t%u\t", r.firstWord(), r.secondWord(), 0, unsigned(r.puSmall()));
    m_row.Text(r.puText());
    m_row.Fixed("\t");
    m_row.Text(r.puContent());
    m_row.Fixed("\n");
    return EmitRow(table, r);
}
