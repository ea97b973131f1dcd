/*
 * Sums the records of four kinds, A, U, F and T, each in its own FoldTable, and writes the sums
 * out as multi-row insert statements. begin clears every part and sets the day, the statement
 * length limit and the text put before each insert. fill names the memory table of each kind in
 * use and keeps the order of naming. The add functions sum one record into its kind's table and
 * write the table out early when it is full; finish writes every named kind in naming order.
 * Statements are built in m_statement and handed to m_send, and the figures count each kind's
 * records, rows and statements.
 */
#include "condenser/summary/mem_table_fill.h"

#include <cstring>

using namespace memrows;

namespace {
// These are returned by reference for an unknown kind, so they live as long as the program, like
// the parts' own members.
const MemTableFill::Figures kNoFigures;
const std::string kNoName;
}  // namespace

template <class Kind>
void MemTableFill::reset(Part<Kind>& part)
{
    part.table.clear();
    part.name.clear();
    part.listed = false;
    part.order = 0;
    part.figures = Figures{};
}

void MemTableFill::begin(int day, size_t statementLimit, std::string prefix)
{
    m_day = day;
    m_limit = statementLimit;
    m_prefix = std::move(prefix);
    m_named = 0;
    reset(m_action);
    reset(m_url);
    reset(m_traffic);
    reset(m_online);
}

// Naming a kind again replaces its name and gives it a new order. A, F, A leaves F at 2 and A at
// 3, and finish finds no part at order 1.
void MemTableFill::fill(char kind, const std::string& name)
{
    auto mark = [&](auto& part) {
        part.name = name;
        part.listed = true;
        part.order = ++m_named;
    };
    switch (kind) {
    case 'A': mark(m_action); break;
    case 'U': mark(m_url); break;
    case 'F': mark(m_traffic); break;
    case 'T': mark(m_online); break;
    default: break;
    }
}

bool MemTableFill::fills(char kind) const
{
    switch (kind) {
    case 'A': return m_action.listed;
    case 'U': return m_url.listed;
    case 'F': return m_traffic.listed;
    case 'T': return m_online.listed;
    default: return false;
    }
}

const MemTableFill::Figures& MemTableFill::figures(char kind) const
{
    switch (kind) {
    case 'A': return m_action.figures;
    case 'U': return m_url.figures;
    case 'F': return m_traffic.figures;
    case 'T': return m_online.figures;
    default: return kNoFigures;
    }
}

const std::string& MemTableFill::name(char kind) const
{
    switch (kind) {
    case 'A': return m_action.name;
    case 'U': return m_url.name;
    case 'F': return m_traffic.name;
    case 'T': return m_online.name;
    default: return kNoName;
    }
}

// Figures are counted before the send, so a failed send is still counted. The statement is closed
// with the kind's update tail.
template <class Kind>
bool MemTableFill::send(Part<Kind>& part, uint32_t rows)
{
    m_statement += Kind::kUpdate;
    ++part.figures.statements;
    part.figures.rows += rows;
    return m_send(m_statement, Kind::kKind, rows);
}

// The rows go out in the order their keys first came, as many to a statement as the limit
// allows.
template <class Kind>
bool MemTableFill::write(Part<Kind>& part)
{
    const size_t updateLength = strlen(Kind::kUpdate);
    auto start = [&] {
        m_statement.assign(m_prefix);
        m_statement += "insert into ";
        m_statement += part.name;
        m_statement += Kind::kColumns;
    };
    start();
    uint32_t rows = 0;
    for (const auto& row : part.table.rows()) {
        const size_t before = m_statement.size();
        if (rows > 0)
            m_statement += ',';
        Kind::appendRow(m_statement, row.key, row.sums, m_day);
        // A row that would push the statement and its update tail past the limit is cut off, the
        // statement so far is sent, and the row opens a new one. The first row of a statement
        // always stays, even when on its own it is longer than the limit.
        if (rows > 0 && m_statement.size() + updateLength > m_limit) {
            m_statement.resize(before);
            if (!send(part, rows))
                return false;
            start();
            Kind::appendRow(m_statement, row.key, row.sums, m_day);
            rows = 0;
        }
        ++rows;
    }
    if (rows > 0 && !send(part, rows))
        return false;
    // The table is cleared only after every row went out; a failed send leaves the rows in the
    // table.
    part.table.clear();
    return true;
}

bool MemTableFill::addAction(const ActionKind::Key& key, const ActionCounts& counts)
{
    ActionCounts* sums = m_action.table.sumsOf(key);
    // Null means the table already holds kMaxRows other keys. The table is written out and
    // cleared, and the key starts a fresh row, so one key can reach the memory table in several
    // parts that the table adds up.
    if (!sums) {
        if (!write(m_action))
            return false;
        sums = m_action.table.sumsOf(key);
    }
    sums->recorded += counts.recorded;
    sums->rejected += counts.rejected;
    sums->virus += counts.virus;
    ++m_action.figures.records;
    return true;
}

bool MemTableFill::addUrl(const UrlKind::Key& key, const ActionCounts& counts)
{
    ActionCounts* sums = m_url.table.sumsOf(key);
    if (!sums) {
        if (!write(m_url))
            return false;
        sums = m_url.table.sumsOf(key);
    }
    sums->recorded += counts.recorded;
    sums->rejected += counts.rejected;
    sums->virus += counts.virus;
    ++m_url.figures.records;
    return true;
}

bool MemTableFill::addTraffic(const TrafficKind::Key& key, uint64_t up, uint64_t down)
{
    TrafficSums* sums = m_traffic.table.sumsOf(key);
    if (!sums) {
        if (!write(m_traffic))
            return false;
        sums = m_traffic.table.sumsOf(key);
    }
    sums->up += up;
    sums->down += down;
    sums->total += uint64_t(up + down);  // each record's total wraps at 64 bits
    ++m_traffic.figures.records;
    return true;
}

bool MemTableFill::addOnline(const OnlineKind::Key& key, uint32_t seconds)
{
    OnlineSums* sums = m_online.table.sumsOf(key);
    if (!sums) {
        if (!write(m_online))
            return false;
        sums = m_online.table.sumsOf(key);
    }
    sums->seconds += seconds;
    ++m_online.figures.records;
    return true;
}

bool MemTableFill::finish()
{
    // Goes through the naming orders. Each order matches at most one listed part, and an order
    // that no part holds writes nothing.
    for (int order = 1; order <= m_named; ++order) {
        bool ok = true;
        if (m_action.listed && m_action.order == order)
            ok = write(m_action);
        else if (m_url.listed && m_url.order == order)
            ok = write(m_url);
        else if (m_traffic.listed && m_traffic.order == order)
            ok = write(m_traffic);
        else if (m_online.listed && m_online.order == order)
            ok = write(m_online);
        if (!ok)
            return false;
    }
    return true;
}
