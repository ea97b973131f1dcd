#pragma once
// Records for the summary builder's pipeline tests, laid out field by field at the payload
// offsets, and the rows the summary tables must then hold, computed from the records alone.
#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/logstore/record_layout.h"
#include "tools/logstore_writer/block_encoder.h"
#include "tools/logstore_writer/payload_builder.h"

struct ActionFields {
    uint32_t group = 0, user = 0, host = 0, serv = 0, app = 0, privateType = 0;
    int32_t result = 3;
    std::string time = "00:00:00";
    uint32_t index1 = 0, index3 = 0, index4 = 0;
};

struct TrafficFields {
    uint32_t group = 0, user = 0, host = 0, serv = 0, app = 0, lineNo = 0;
    uint64_t up = 0, down = 0;
    std::string time = "00:00:00";
};

struct OnlineFields {
    uint32_t group = 0, user = 0, host = 0, serv = 0, app = 0, seconds = 0;
    std::string time = "00:00:00";
};

inline lsw::Record actionRecord(const ActionFields& f)
{
    namespace a = layout::action;
    lsw::PayloadBuilder p(a::kHeaderSize);
    p.u32(a::kUserCrc, f.user).u32(a::kGroupCrc, f.group).u32(a::kHostIp, f.host).u32(a::kServCrc, f.serv);
    p.u32(a::kAppCrc, f.app).u32(a::kPrivateType, f.privateType).u32(a::kNetAction, uint32_t(f.result));
    p.text(a::kTimeOfDay, a::kTimeOfDayWidth, f.time);
    p.u32(a::kIndex1, f.index1).u32(a::kIndex3, f.index3).u32(a::kIndex4, f.index4);
    p.bytes(a::kHeaderSize, std::string(12, 'x'));  // a tail, ignored by the summaries
    return {layout::kActionM, p.take()};
}

inline lsw::Record trafficRecord(const TrafficFields& f)
{
    namespace t = layout::traffic;
    lsw::PayloadBuilder p;
    p.u32(t::kUserCrc, f.user).u32(t::kGroupCrc, f.group).u32(t::kHostIp, f.host).u32(t::kServCrc, f.serv);
    p.u32(t::kAppCrc, f.app).u32(t::kLineNo, f.lineNo).u64(t::kUpStreamFlux, f.up).u64(t::kDownStreamFlux, f.down);
    p.bytes(t::kTimeOfDay, f.time + std::string(1, '\0'));
    return {layout::kTraffic, p.take()};
}

inline lsw::Record onlineRecord(const OnlineFields& f)
{
    namespace o = layout::online;
    lsw::PayloadBuilder p(o::kContentLength);
    p.u32(o::kUserCrc, f.user).u32(o::kGroupCrc, f.group).u32(o::kHostIp, f.host).u32(o::kServCrc, f.serv);
    p.u32(o::kAppCrc, f.app).u32(o::kSeconds, f.seconds).text(o::kTimeOfDay, o::kTimeOfDayWidth, f.time);
    return {layout::kOnlineTime, p.take()};
}

// The five-minute slot of a well-formed "hh:mm:ss" text, worked out independently.
inline int expectedSlot(const std::string& time)
{
    return (std::stoi(time.substr(0, 2)) * 60 + std::stoi(time.substr(3, 2))) / 5;
}

// Rows as tab-separated texts in the column order the tests query them, sorted as texts.
using Rows = std::vector<std::string>;

// Summary rows of action records: kind 'A' over (group, user, host, serv, app, private type,
// index3, index4[, slot]), kind 'U' over (group, user, host, serv, app, index1, index3[, slot])
// for the records that feed it; then recorded, rejected, virus.
inline Rows expectedActionRows(const std::vector<ActionFields>& records, char kind, bool withSlot)
{
    using Key = std::vector<int64_t>;
    std::map<Key, std::tuple<int, int, int>> sums;
    for (const ActionFields& r : records) {
        if (kind == 'U' && (r.serv != 0xC3993951u || r.index1 == 0))
            continue;
        Key key = kind == 'A' ? Key{r.group, r.user, r.host, r.serv, r.app, r.privateType, r.index3, r.index4}
                              : Key{r.group, r.user, r.host, r.serv, r.app, r.index1, r.index3};
        if (withSlot)
            key.push_back(expectedSlot(r.time));
        auto& [recorded, rejected, virus] = sums[key];
        recorded += r.result == 3;
        rejected += r.result == 2;
        virus += r.result == 4;
    }
    Rows rows;
    for (const auto& [key, counts] : sums) {
        std::ostringstream row;
        for (int64_t v : key)
            row << v << '\t';
        row << std::get<0>(counts) << '\t' << std::get<1>(counts) << '\t' << std::get<2>(counts);
        rows.push_back(row.str());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The select that yields the rows of expectedActionRows from a summary or memory table.
inline std::string actionRowsQuery(const std::string& table, char kind, bool withSlot)
{
    std::string key = kind == 'A' ? "group_crc,user_crc,host_ip,serv_crc,app_crc,private_type,index3,index4"
                                  : "group_crc,user_crc,host_ip,serv_crc,app_crc,index1,index3";
    if (withSlot)
        key += ",time";
    return "select " + key + ",recordcount,rejectedcount,viruscount from " + table + " order by " + key;
}
