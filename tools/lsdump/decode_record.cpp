// lsdump --decode: the fields of one record, through the record layouts.
#include <cstdio>
#include <string>
#include <string_view>

#include "common/logstore/record_layout.h"
#include "tools/lsdump/lsdump.h"

namespace {

// "n" and the payload offset of an unnamed number field.
std::string fieldName(unsigned offset)
{
    // Sixteen bytes hold "n", ten digits and the terminator. An offset of 112 gives "n112".
    char name[16];
    snprintf(name, sizeof name, "n%u", offset);
    return name;
}


using namespace layout;

// Accumulates one output line of name=value pairs, putting a space before every pair except the
// first.
class Line {
public:
    void num(const char* name, uint64_t v) { m_text += std::string(m_text.empty() ? "" : " ") + name + "=" + std::to_string(v); }
    void snum(const char* name, int64_t v) { m_text += std::string(m_text.empty() ? "" : " ") + name + "=" + std::to_string(v); }
    void hex(const char* name, uint32_t v)
    {
        char buf[16];
        // Always eight lower-case hex digits, zero padded, so 255 prints as 000000ff.
        snprintf(buf, sizeof buf, "%08x", v);
        m_text += std::string(m_text.empty() ? "" : " ") + name + "=" + buf;
    }
    // Quoted, with control characters, quotes and backslashes escaped.
    void text(const char* name, std::string_view v)
    {
        std::string out = std::string(m_text.empty() ? "" : " ") + name + "=\"";
        for (unsigned char c : v) {
            // Backslashes and quotes are escaped first, then tab, line feed and carriage return
            // get named escapes. Other control bytes and DEL become \xNN, so byte 0x01 prints as
            // \x01. Bytes of 0x80 and above are copied unchanged.
            if (c == '\\' || c == '"') {
                out += '\\';
                out += char(c);
            } else if (c == '\t') {
                out += "\\t";
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c < 0x20 || c == 0x7F) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
        m_text += out + "\"";
    }
    const std::string& str() const { return m_text; }

private:
    std::string m_text;
};

// The five identity words shared by the action, traffic and online-time layouts, all printed as
// hex.
void identity(Line& l, uint32_t user, uint32_t group, uint32_t host, uint32_t serv, uint32_t app)
{
    l.hex("user_crc", user);
    l.hex("group_crc", group);
    l.hex("host_ip", host);
    l.hex("serv_crc", serv);
    l.hex("app_crc", app);
}

void actionFields(Line& l, uint32_t type, const ActionView& v)
{
    // A payload too short for the action header yields only the three common words plus this
    // quoted error field.
    if (!v.hasHeader()) {
        l.text("error", "payload shorter than the 72-byte action header");
        return;
    }
    identity(l, v.userCrc(), v.groupCrc(), v.hostIp(), v.servCrc(), v.appCrc());
    l.num("word24", v.word24());
    l.num("private_type", v.privateType());
    l.snum("result", v.netAction());
    l.text("time", v.timeOfDay());
    l.num("index1", v.index1());
    l.num("index2", v.index2());
    l.num("index3", v.index3());
    l.num("index4", v.index4());
    // The fixed header fields are printed even when the payload holds no tail.
    if (!v.hasTail())
        return;
    switch (type) {
    case kActionM:
        l.text("text1", v.mText1());
        l.num("number1", v.mNumber1());
        l.text("text2", v.mText2());
        l.num("number2", v.mNumber2());
        l.num("content_length", v.mContentLength());
        l.text("content", v.mContent());
        break;
    case kActionC:
        l.num("number", v.cNumber());
        l.num("small", v.cSmall());
        l.num("content_length", v.cContentLength());
        l.text("content", v.cContent());
        break;
    case kActionO:
        l.num("small1", v.oSmall1());
        l.num("small2", v.oSmall2());
        l.num("small3", v.oSmall3());
        l.text("text", v.oText());
        l.num("content_length", v.oContentLength());
        l.text("content", v.oContent());
        break;
    // Action types other than M, C and O are decoded with the pu tail layout.
    default:
        l.num("small", v.puSmall());
        l.text("text", v.puText());
        l.num("content_length", v.puContentLength());
        l.text("content", v.puContent());
        break;
    }
}

}  // namespace

std::string decodeRecord(uint32_t type, const unsigned char* payload, uint32_t length)
{
    PayloadView p(payload, length);
    RecordView common(p);
    Line l;
    // The three common words are printed for every record, including types without a layout.
    l.num("word1", common.firstWord());
    l.num("word2", common.secondWord());
    l.num("word3", common.thirdWord());
    if (!hasLayout(type)) {
        l.text("note", "no layout for this record type");
        return l.str();
    }
    if (isActionType(type)) {
        actionFields(l, type, ActionView(p));
    } else if (type == kTraffic) {
        TrafficView v(p);
        identity(l, v.userCrc(), v.groupCrc(), v.hostIp(), v.servCrc(), v.appCrc());
        l.num("word24", v.word24());
        l.num("line_no", v.lineNo());
        l.num("up", v.upStreamFlux());
        l.num("down", v.downStreamFlux());
        l.text("time", v.timeOfDay());
    } else if (type == kOnlineTime || type == kOnlineTimeContent) {
        OnlineTimeView v(p);
        identity(l, v.userCrc(), v.groupCrc(), v.hostIp(), v.servCrc(), v.appCrc());
        l.num("number32", v.number32());
        l.num("number36", v.number36());
        l.num("seconds", v.seconds());
        l.text("time", v.timeOfDay());
        if (type == kOnlineTimeContent) {
            l.num("content_length", v.contentLength());
            l.text("content", v.content());
        }
    } else if (type == kRecordW) {
        RecordWView v(p);
        l.text("text", v.text());
        l.num("n108", v.small108());
        l.snum("s110", v.signed110());
        l.snum("s111", v.signed111());
        l.num("n112", v.number112());
        l.num("n116", v.number116());
        l.num("n120", v.small120());
        l.num("n122", v.small122());
        l.text("last", v.lastText());
    } else if (type == kRecordI) {
        RecordIView v(p);
        l.num("number", v.number());
        l.num("event_time", v.eventTime());
        // Unnamed fields are named by their payload offsets: numbers every 4 bytes from kNumbers,
        // smalls every 2 bytes from kSmalls. The third number therefore prints as n followed by
        // kNumbers + 8.
        for (unsigned i = 0; i < record_i::kNumberCount; ++i)
            l.num(fieldName(record_i::kNumbers + 4 * i).c_str(), v.numberAt(i));
        for (unsigned i = 0; i < record_i::kSmallCount; ++i)
            l.num(fieldName(record_i::kSmalls + 2 * i).c_str(), v.smallAt(i));
        l.text("text1", v.text1());
        l.text("text2", v.text2());
        l.text("text3", v.text3());
    } else if (type == kRecordS) {
        RecordSView v(p);
        // Same offset naming as above, for this layout's run of 4-byte numbers.
        for (unsigned i = 0; i < record_s::kNumberCount; ++i)
            l.num(fieldName(record_s::kNumbers + 4 * i).c_str(), v.numberAt(i));
        l.text("text1", v.text1());
        l.text("text2", v.text2());
        l.text("text3", v.text3());
    } else if (type == kRecordQ) {
        RecordQView v(p);
        for (unsigned i = 0; i < record_q::kNumberCount; ++i)
            l.num(fieldName(record_q::kNumbers + 4 * i).c_str(), v.numberAt(i));
        l.num("counter1", v.counter1());
        l.num("counter2", v.counter2());
        l.text("time", v.timeOfDay());
    }
    return l.str();
}
