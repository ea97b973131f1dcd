/*
 * Picks the layout view for the kind and checks that the payload reaches the end of the last field
 * that kind reads. It then formats one insert whose duplicate-key branch adds the record's
 * counters to the existing row. A short payload, a filtered record or an unknown kind gives an
 * empty list.
 */
#pragma once
// The reference for the memory tables: the one upsert per record that the summary builder sent
// before it added records up itself, statement for statement. A test fills a copy of a memory
// table with these and compares it with what the builder wrote.
#include <cstdio>
#include <string>
#include <vector>

#include "common/logstore/record_layout.h"
#include "condenser/summary/time_slot.h"
#include "tools/logstore_writer/block_encoder.h"

// The statements of one record for memory table `table` of kind (A, U, F or T) of day; none
// when the kind takes nothing from the record.
inline std::vector<std::string> perRecordUpserts(char kind, const std::string& table, const lsw::Record& record,
                                                 int day)
{
    // A view over the record's payload bytes; the holds checks below guard every field read
    // through it.
    const layout::PayloadView p(record.payload.data(), uint32_t(record.payload.size()));
    // Turns a time-of-day text into the slot value printed in the time column.
    auto slot = [](std::string_view time) { return TimeSlot(time.data(), time.size()); };
    char s[1024];
    switch (kind) {
    case 'A': {
        // The last field read is the 4-byte index4, so the payload must reach its end; a shorter
        // record gives no statement.
        if (!p.holds(0, layout::action::kIndex4 + 4))
            return {};
        layout::ActionView r(p);
        // Each counter is 1 only when netAction equals its value (3, 2 or 4), so a record adds to
        // at most one of them, and other actions touch the row with zeros.
        unsigned rec = r.netAction() == 3, rej = r.netAction() == 2, vir = r.netAction() == 4;
        snprintf(s, sizeof s,
                 "insert into %s(group_crc,user_crc,host_ip,serv_crc,app_crc,private_type,recordcount,rejectedcount,viruscount,index3,index4,time,lastday)values(%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%d,%d)on duplicate key update recordcount=recordcount+%u,rejectedcount=rejectedcount+%u,viruscount=viruscount+%u",
                 table.c_str(), r.groupCrc(), r.userCrc(), r.hostIp(), r.servCrc(), r.appCrc(), r.privateType(), rec,
                 rej, vir, r.index3(), r.index4(), slot(r.timeOfDay()), day, rec, rej, vir);
        return {s};
    }
    case 'U': {
        if (!p.holds(0, layout::action::kIndex3 + 4))
            return {};
        layout::ActionView r(p);
        // Only records of this serv crc with a nonzero index1 reach the U table.
        if (r.servCrc() != 0xC3993951u || r.index1() == 0)
            return {};
        unsigned rec = r.netAction() == 3, rej = r.netAction() == 2, vir = r.netAction() == 4;
        snprintf(s, sizeof s,
                 "insert into %s(group_crc,user_crc,host_ip,serv_crc,app_crc,index1,index3,recordcount,rejectedcount,viruscount,time,lastday)values(%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%d,%d)on duplicate key update recordcount=recordcount+%u,rejectedcount=rejectedcount+%u,viruscount=viruscount+%u",
                 table.c_str(), r.groupCrc(), r.userCrc(), r.hostIp(), r.servCrc(), r.appCrc(), r.index1(), r.index3(),
                 rec, rej, vir, slot(r.timeOfDay()), day, rec, rej, vir);
        return {s};
    }
    case 'F': {
        // The traffic record must hold the 8-byte downstream flux, the last field read.
        if (!p.holds(0, layout::traffic::kDownStreamFlux + 8))
            return {};
        layout::TrafficView r(p);
        // Sums in 64 bits: 100 up and 250 down insert or add 350 as total_stream_flux.
        unsigned long long up = r.upStreamFlux(), down = r.downStreamFlux(), total = up + down;
        snprintf(s, sizeof s,
                 "insert into %s(group_crc, user_crc,host_ip,serv_crc,app_crc,line_no,up_stream_flux,down_stream_flux,total_stream_flux, time)values(%u,%u,%u,%u,%u,%u,%llu,%llu,%llu,%d)on duplicate key update up_stream_flux = up_stream_flux + %llu,down_stream_flux = down_stream_flux + %llu,total_stream_flux = total_stream_flux + %llu",
                 table.c_str(), r.groupCrc(), r.userCrc(), r.hostIp(), r.servCrc(), r.appCrc(), r.lineNo(), up, down,
                 total, slot(r.timeOfDay()), up, down, total);
        return {s};
    }
    case 'T': {
        if (!p.holds(0, layout::online::kSeconds + 4))
            return {};
        layout::OnlineTimeView r(p);
        // Records of this serv crc give no statement.
        if (r.servCrc() == 0xCB7741C5u)
            return {};
        snprintf(s, sizeof s,
                 "insert into %s(group_crc,user_crc,host_ip,serv_crc,app_crc,seconds,time)values(%u,%u,%u,%u,%u,%u,%u)on duplicate key update seconds=seconds+%u",
                 table.c_str(), r.groupCrc(), r.userCrc(), r.hostIp(), r.servCrc(), r.appCrc(), r.seconds(),
                 unsigned(slot(r.timeOfDay())), r.seconds());
        return {s};
    }
    default:
        return {};
    }
}
