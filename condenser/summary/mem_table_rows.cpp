/*
 * Builds the pieces of the multi-row upserts for the four memory-table kinds: each kind's column
 * list, its update clause, and a function that appends one folded row as a parenthesized value
 * list. Values go out in the exact order of the kind's column list, which is not always the order
 * of the grouping words: A and U put their counters in the middle. Numbers are formatted as
 * decimal text with std::to_chars, except the 128-bit traffic sums, which have their own digit
 * loop. The statement builder puts these pieces together.
 */
#include "condenser/summary/mem_table_rows.h"

#include <charconv>

namespace memrows {

const char* const ActionKind::kColumns =
    "(group_crc,user_crc,host_ip,serv_crc,app_crc,private_type,recordcount,rejectedcount,viruscount,index3,index4,time,lastday)values";
// values(col) names the value carried by the same row of this statement, so a folded row whose key
// already exists adds its whole sum at once, just as per-record upserts did.
const char* const ActionKind::kUpdate =
    "on duplicate key update recordcount=recordcount+values(recordcount),rejectedcount=rejectedcount+values(rejectedcount),viruscount=viruscount+values(viruscount)";

const char* const UrlKind::kColumns =
    "(group_crc,user_crc,host_ip,serv_crc,app_crc,index1,index3,recordcount,rejectedcount,viruscount,time,lastday)values";
// U writes the same three counter columns as A, so it shares A's update clause.
const char* const UrlKind::kUpdate = ActionKind::kUpdate;

const char* const TrafficKind::kColumns =
    "(group_crc, user_crc,host_ip,serv_crc,app_crc,line_no,up_stream_flux,down_stream_flux,total_stream_flux, time)values";
const char* const TrafficKind::kUpdate =
    "on duplicate key update up_stream_flux = up_stream_flux + values(up_stream_flux),down_stream_flux = down_stream_flux + values(down_stream_flux),total_stream_flux = total_stream_flux + values(total_stream_flux)";

const char* const OnlineKind::kColumns = "(group_crc,user_crc,host_ip,serv_crc,app_crc,seconds,time)values";
const char* const OnlineKind::kUpdate = "on duplicate key update seconds=seconds+values(seconds)";

void appendUnsigned(std::string& out, unsigned __int128 value)
{
    // Digits are written backwards from the end of the buffer. The largest value, 2^128-1, has 39
    // digits, so 40 bytes always fit. The do-while makes a zero print as "0".
    char digits[40];  // 2^128 has 39 digits
    char* end = digits + sizeof digits;
    char* p = end;
    do {
        *--p = char('0' + unsigned(value % 10));
        value /= 10;
    } while (value != 0);
    out.append(p, size_t(end - p));
}

void appendSigned(std::string& out, int32_t value)
{
    char text[16];
    // The longest int32 text, "-2147483648", takes 11 characters, so the 16-byte buffer never cuts
    // it.
    auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, size_t(result.ptr - text));
}

namespace {

void appendU32(std::string& out, uint32_t value)
{
    char text[16];
    auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, size_t(result.ptr - text));
}

void appendU64(std::string& out, uint64_t value)
{
    char text[24];
    auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, size_t(result.ptr - text));
}

// "(w0,w1,...,w<n-1>," for the first n words.
template <size_t Words>
void openRow(std::string& out, const std::array<uint32_t, Words>& key, size_t n)
{
    out += '(';
    for (size_t i = 0; i < n; ++i) {
        appendU32(out, key[i]);
        out += ',';
    }
}

void appendCounts(std::string& out, const ActionCounts& c)
{
    appendU64(out, c.recorded);
    out += ',';
    appendU64(out, c.rejected);
    out += ',';
    appendU64(out, c.virus);
    out += ',';
}

// The slot word holds the 32 bits of an int, so reading it back as int32 prints a negative slot
// with its minus sign.
int32_t slotOf(uint32_t word) { return static_cast<int32_t>(word); }

}  // namespace

// (group,user,host,serv,app,private_type,recorded,rejected,virus,index3,index4,slot,day)
void ActionKind::appendRow(std::string& out, const Key& key, const Sums& sums, int day)
{
    // The column list puts the counters right after private_type. So key words 0 to 5 come first,
    // then the counts, then index3 and index4 (words 6 and 7), then the slot (word 8) and the day.
    openRow(out, key, 6);
    appendCounts(out, sums);
    appendU32(out, key[6]);
    out += ',';
    appendU32(out, key[7]);
    out += ',';
    appendSigned(out, slotOf(key[8]));
    out += ',';
    appendSigned(out, day);
    out += ')';
}

// (group,user,host,serv,app,index1,index3,recorded,rejected,virus,slot,day)
void UrlKind::appendRow(std::string& out, const Key& key, const Sums& sums, int day)
{
    // Words 0 to 6, which run through index3, come before the counters here. The slot is word 7.
    openRow(out, key, 7);
    appendCounts(out, sums);
    appendSigned(out, slotOf(key[7]));
    out += ',';
    appendSigned(out, day);
    out += ')';
}

// (group,user,host,serv,app,line_no,up,down,total,slot)
void TrafficKind::appendRow(std::string& out, const Key& key, const Sums& sums, int)
{
    // The traffic table has no lastday column, so the day argument is ignored.
    openRow(out, key, 6);
    appendUnsigned(out, sums.up);
    out += ',';
    appendUnsigned(out, sums.down);
    out += ',';
    appendUnsigned(out, sums.total);
    out += ',';
    appendSigned(out, slotOf(key[6]));
    out += ')';
}

// (group,user,host,serv,app,seconds,slot): the slot goes out unsigned, as it always did.
void OnlineKind::appendRow(std::string& out, const Key& key, const Sums& sums, int)
{
    // The slot is printed with appendU32. A negative slot therefore comes out as its unsigned
    // 32-bit value, unlike the other kinds, which print it as a signed number.
    openRow(out, key, 5);
    appendU64(out, sums.seconds);
    out += ',';
    appendU32(out, key[5]);
    out += ')';
}

}  // namespace memrows
