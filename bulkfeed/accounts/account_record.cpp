/*
 * Brings account records of any known layout to the current 5222-byte one and reads their account
 * name. toCurrentLayout chains the conversions oldest first: 320- and 984-byte records are
 * zero-padded to 1630 bytes, then grown to 5094, then to 5222. The last step moves the fourteen
 * entries and the trailing block to their new places. accountNameOf reads the name field and
 * accepts only ASCII letters, digits, '_' and '-'.
 */
#include "bulkfeed/accounts/account_record.h"

#include <cstring>

#include "common/logstore/byte_codec.h"
#include "common/runtime/run_log.h"

using namespace accountfile;

namespace {

const char* const kLogSource = "hxaccountfile";

// Text of a NUL-terminated field of width bytes (the whole field when it holds no NUL).
std::string_view fieldText(const unsigned char* field, size_t width)
{
    const void* nul = std::memchr(field, 0, width);
    size_t length = nul ? size_t(static_cast<const unsigned char*>(nul) - field) : width;
    return std::string_view(reinterpret_cast<const char*>(field), length);
}

// A copy of text for a log line: bytes outside printable ASCII become '?'.
std::string printable(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            c = '?';
    return out;
}

}  // namespace

void convertTo1630(const unsigned char* record, uint32_t size, unsigned char* out)
{
    // Copies at most 1630 bytes; the rest of out stays zero.
    std::memset(out, 0, kRecordSize12288);
    std::memcpy(out, record, size < kRecordSize12288 ? size : kRecordSize12288);
}

void convert1630To5094(const unsigned char* record, unsigned char* out)
{
    std::memset(out, 0, kRecordSize12800);
    std::memcpy(out, record, kRecordSize12288);
}

std::string convertedEntryName(std::string_view oldName)
{
    std::string name(oldName);
    // Names of thirteen characters or fewer are kept as they are. Example: "abcdefghijklmnop"
    // becomes "abcdefghijklm_0_op", with 'n' replaced by "_0_".
    if (name.size() > kEntryNameMarkAt)
        name = name.substr(0, kEntryNameMarkAt) + kEntryNameMark + name.substr(kEntryNameMarkAt + 1);
    // Cutting at 63 characters leaves room for the terminating NUL, which the zeroed output
    // supplies.
    if (name.size() > kEntryNameWidth - 1)
        name.resize(kEntryNameWidth - 1);
    return name;
}

void convert5094To5222(const unsigned char* record, unsigned char* out)
{
    std::memset(out, 0, kRecordSize);
    // The fixed part is copied first, so the two u16 marks written next override its copied bytes.
    std::memcpy(out, record, kFixedPartSize);
    encodeU16(out + kLayoutMarkOffset, uint16_t(kLayoutMarkConverted));
    encodeU16(out + kMarkNextOffset, 0);
    // Each entry moves from an 84-byte to an 88-byte stride. Only the name and the u32 value are
    // carried; every other entry byte stays zero.
    for (uint32_t i = 0; i < kEntryCount; ++i) {
        const unsigned char* oldEntry = record + kEntriesOffset + i * kEntrySize12800;
        unsigned char* newEntry = out + kEntriesOffset + i * kEntrySize;
        std::string name = convertedEntryName(fieldText(oldEntry, kEntryNameWidth));
        std::memcpy(newEntry, name.data(), name.size());
        encodeU32(newEntry + kEntryValueOffset, decodeU32(oldEntry + kEntryValueOffset));
    }
    std::memcpy(out + kTrailOffset, record + kTrailOffset12800, kTrailSize);
}

bool toCurrentLayout(const unsigned char* record, uint32_t size, AccountRecord& out)
{
    // Intermediate layouts are built on the stack, one per step of the chain.
    unsigned char v1630[kRecordSize12288];
    unsigned char v5094[kRecordSize12800];
    switch (size) {
    case kRecordSize:
        std::memcpy(out.data(), record, kRecordSize);
        return true;
    case kRecordSize12800:
        convert5094To5222(record, out.data());
        return true;
    case kRecordSize12288:
        convert1630To5094(record, v5094);
        convert5094To5222(v5094, out.data());
        return true;
    case kRecordSize4096:
    case kRecordSize8192:
        convertTo1630(record, size, v1630);
        convert1630To5094(v1630, v5094);
        convert5094To5222(v5094, out.data());
        return true;
    }
    // An unknown size returns false and leaves out untouched.
    return false;
}

bool isUsableAccountName(std::string_view name)
{
    // fieldText returns at most 32 characters, so a name field with no NUL is always refused.
    if (name.empty() || name.size() >= kNameWidth)
        return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

AccountNameStatus accountNameOf(const AccountRecord& record, std::string& name)
{
    std::string_view text = fieldText(record.data() + kNameOffset, kNameWidth);
    name.assign(text);
    // An empty name returns without a log line. A refused name is logged and then cleared.
    if (text.empty())
        return AccountNameStatus::Empty;
    if (!isUsableAccountName(text)) {
        RUN_LOG(LOG_ERROR, kLogSource, "account name refused: %s", printable(text).c_str());
        name.clear();
        return AccountNameStatus::Refused;
    }
    return AccountNameStatus::Usable;
}
