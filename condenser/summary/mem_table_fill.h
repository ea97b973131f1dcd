#pragma once
// The fill of one data file's memory tables. Records are added up in the process, per memory
// table and grouping key (the columns and five-minute slot the memory table keys on), and the
// rows are then written with multi-row upserts of a bounded size. A kind whose rows outgrow its
// fold table is written out in parts as it goes; the memory table adds the parts up.
//
// The rows in the memory tables come out as one upsert per record made them: the statements
// write the same columns, and each counter is a sum that the server would have formed record by
// record (traffic volumes exactly, past 64 bits, as the decimal columns hold them).
#include <cstdint>
#include <functional>
#include <string>

#include "condenser/summary/fold_table.h"
#include "condenser/summary/mem_table_rows.h"

class MemTableFill {
public:
    // Sends one statement of `rows` rows into the memory table of kind; false when it failed or
    // the builder is stopping, which fails the fill.
    using Send = std::function<bool(const std::string& statement, char kind, uint32_t rows)>;

    struct Figures {
        uint64_t records = 0;     // records added
        uint64_t rows = 0;        // rows written
        uint64_t statements = 0;  // statements sent
    };

    explicit MemTableFill(Send send) : m_send(std::move(send)) {}

    // Starts the fill of a file of day, with statements of at most statementLimit bytes (a
    // statement always takes one row), each beginning with prefix. Whatever an earlier fill
    // left is forgotten.
    void begin(int day, size_t statementLimit, std::string prefix);
    // Records of kind (A, U, F or T) go into memory table name.
    void fill(char kind, const std::string& name);
    bool fills(char kind) const;

    // One record's share. False when a full fold table had to be written out and that failed.
    bool addAction(const memrows::ActionKind::Key& key, const memrows::ActionCounts& counts);
    bool addUrl(const memrows::UrlKind::Key& key, const memrows::ActionCounts& counts);
    bool addTraffic(const memrows::TrafficKind::Key& key, uint64_t up, uint64_t down);
    bool addOnline(const memrows::OnlineKind::Key& key, uint32_t seconds);

    // Writes the rows still held, kind by kind in the order the kinds were named. False at the
    // first statement that fails; the rest is not sent.
    bool finish();

    const Figures& figures(char kind) const;
    const std::string& name(char kind) const;

private:
    template <class Kind>
    struct Part {
        FoldTable<Kind::kWords, typename Kind::Sums> table;
        std::string name;
        bool listed = false;
        int order = 0;
        Figures figures;
    };

    template <class Kind>
    bool write(Part<Kind>& part);
    template <class Kind>
    bool send(Part<Kind>& part, uint32_t rows);
    template <class Kind>
    void reset(Part<Kind>& part);

    Send m_send;
    int m_day = 0;
    size_t m_limit = 0;
    std::string m_prefix;
    int m_named = 0;
    std::string m_statement;
    Part<memrows::ActionKind> m_action;
    Part<memrows::UrlKind> m_url;
    Part<memrows::TrafficKind> m_traffic;
    Part<memrows::OnlineKind> m_online;
};
