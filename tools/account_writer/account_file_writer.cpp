/*
 * Writes account files byte for byte. writeAccountFile checks the version through recordSizeOf,
 * builds one record per name with encodeAccountRecord, puts the header from encodeAccountFile in
 * front and writes the result. Each record comes from its own seed through lsw::Rng, so the same
 * names, version and seed give the same file.
 */
#include "tools/account_writer/account_file_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bulkfeed/accounts/account_file_format.h"
#include "common/logstore/byte_codec.h"
#include "common/platform/directory.h"
#include "common/platform/file.h"
#include "tools/logstore_writer/rng.h"

namespace acw {

using namespace accountfile;

// Returns 0 for any version not listed, and writeAccountFile and accountgen treat 0 as an unknown
// version.
uint32_t recordSizeOf(uint32_t version)
{
    switch (version) {
    case kVersion4096: return kRecordSize4096;
    case kVersion8192: return kRecordSize8192;
    case kVersion12288: return kRecordSize12288;
    case kVersion12800: return kRecordSize12800;
    case kVersionCurrent: return kRecordSize;
    }
    return 0;
}

// Only the three oldest versions have a magic of their own; every other value, unknown versions
// included, gets kMagicCurrent.
uint32_t magicOf(uint32_t version)
{
    switch (version) {
    case kVersion4096: return kMagic4096;
    case kVersion8192: return kMagic8192;
    case kVersion12288: return kMagic12288;
    }
    return kMagicCurrent;
}

std::string encodeAccountRecord(uint32_t version, const std::string& name, uint64_t seed)
{
    const uint32_t size = recordSizeOf(version);
    lsw::Rng rng(seed);
    // Built in the widest layout of its family, then cut: older layouts are its first bytes.
    const bool current = version == kVersionCurrent;
    // Every byte starts random, and the entry and name fields are then written over it. The order
    // of the rng calls fixes the bytes, so reordering them changes every record for a given seed.
    std::string bytes(current ? kRecordSize : kRecordSize12800, '\0');
    for (char& c : bytes)
        c = char(rng.next());
    const uint32_t entrySize = current ? kEntrySize : kEntrySize12800;
    for (uint32_t i = 0; i < kEntryCount; ++i) {
        char* entry = bytes.data() + kEntriesOffset + i * entrySize;
        std::memset(entry, 0, kEntryNameWidth);
        uint32_t length = rng.between(10, 40);
        for (uint32_t k = 0; k < length; ++k)
            entry[k] = char('a' + rng.below(26));
        encodeU32(entry + kEntryValueOffset, uint32_t(rng.next()));
    }
    // A name of kNameWidth bytes or more fills the field with no NUL.
    std::memset(bytes.data() + kNameOffset, 0, kNameWidth);
    std::memcpy(bytes.data() + kNameOffset, name.data(), std::min<size_t>(name.size(), kNameWidth));
    // Cutting to the version's size drops whatever part of the entries and name lies past it.
    bytes.resize(size);
    return bytes;
}

std::string encodeAccountFile(uint32_t version, const std::vector<std::string>& records, int32_t count)
{
    std::string out(kHeaderSize, '\0');
    encodeU32(out.data(), magicOf(version));
    // count is written as given and does not depend on records.size().
    encodeU32(out.data() + 4, uint32_t(count));
    encodeU32(out.data() + 8, version);
    for (const auto& record : records)
        out += record;
    return out;
}

bool writeAccountFile(const std::string& path, uint32_t version, const std::vector<std::string>& names,
                      std::string& error, uint64_t seed)
{
    // This is checked before anything is created, so an unknown version leaves the disk untouched.
    if (recordSizeOf(version) == 0) {
        error = "no account file version " + std::to_string(version);
        return false;
    }
    std::vector<std::string> records;
    for (size_t i = 0; i < names.size(); ++i)
        records.push_back(encodeAccountRecord(version, names[i], seed + i));
    std::string bytes = encodeAccountFile(version, records, int32_t(records.size()));
    size_t cut = path.find_last_of('/');
    // cut > 0 skips both a bare file name and a file directly under "/".
    if (cut != std::string::npos && cut > 0 && !platform::makeDirectories(path.substr(0, cut))) {
        error = "cannot create directory " + path.substr(0, cut) + ": " + std::strerror(errno);
        return false;
    }
    FILE* file = platform::openFile(path, "wb");
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (fclose(file) != 0)
        ok = false;
    if (!ok)
        error = "cannot write " + path + ": " + std::strerror(errno);
    return ok;
}

}  // namespace acw
