/*
 * Builds the paths, stems and sample rows for an account's operation-log queue, and writes one
 * queued file. queueOprlogFile ties these together: it derives the part and queued names from the
 * stem, makes the queue directory, and formats every record in memory. It then writes and commits
 * the part file, and only after that renames it to the queued name. queueDirectory nests inside
 * doneDirectory, so both share the base and account layout.
 */
#include "tools/oprlog_writer/oprlog_queue_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/platform/clock.h"
#include "common/platform/directory.h"
#include "common/platform/file.h"

namespace oqw {

std::string doneDirectory(const std::string& base, const std::string& account)
{
    return base + "/log_data/" + account + "/" + kOprlogDirectory + "/";
}

std::string queueDirectory(const std::string& base, const std::string& account)
{
    return doneDirectory(base, account) + kOprlogQueueDirectory + "/";
}

// Each field has a fixed width, so stems compare as text in time order. A call at 08:00:00 local
// time with sequence 42 ends in "080000_42".
std::string oprlogStem(time_t when, uint32_t sequence)
{
    struct tm local = {};
    platform::localTime(when, local);
    char stem[64];
    snprintf(stem, sizeof stem, "%04d%02d%02d%02d%02d%02d_%u", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sequence);
    return stem;
}

std::vector<OprlogRecord> sampleOperations(uint64_t firstId, uint32_t count)
{
    static const char* const kOperations[] = {"add device", "delete user", "change policy", "login"};
    std::vector<OprlogRecord> out;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t id = firstId + i;
        OprlogRecord r;
        r.oprId = id;
        r.oprTime = uint32_t(1287100800u + id % 86400);
        r.operatorName = id % 3 == 0 ? "admin" : "op\t" + std::to_string(id % 7);
        r.clientAddress = "10.0." + std::to_string(id % 256) + ".1";
        r.operation = kOperations[id % 4];
        r.result = id % 5 == 0 ? -3 : 0;
        r.detail = "value=" + std::to_string(id) + "\nback\\slash \xe6\x97\xa5\xe5\xbf\x97";
        out.push_back(std::move(r));
    }
    return out;
}

std::string queueOprlogFile(const std::string& base, const std::string& account, const std::string& stem,
                            const std::vector<OprlogRecord>& records, std::string& error)
{
    const std::string partName = oprlogPartName(stem);
    const std::string queuedName = oprlogQueuedName(stem);
    // The stem is checked through both name helpers before anything is created, so a rejected stem
    // leaves no directory behind.
    if (partName.empty() || queuedName.empty()) {
        error = "not a stem: " + stem;
        return "";
    }
    const std::string directory = queueDirectory(base, account);
    if (!platform::makeDirectories(directory)) {
        error = "cannot make " + directory + ": " + std::strerror(errno);
        return "";
    }
    // All rows are formatted before the file is opened, so a record whose text does not fit its
    // column fails without leaving a part file.
    std::string contents;
    for (const OprlogRecord& r : records) {
        std::string row;
        if (!formatOprlogRow(r, row)) {
            error = "operation " + std::to_string(r.oprId) + " has a text longer than its column";
            return "";
        }
        contents += row;
    }
    const std::string part = directory + partName;
    const std::string queued = directory + queuedName;
    FILE* file = platform::openFile(part, "wb");
    if (!file) {
        error = "cannot write " + part + ": " + std::strerror(errno);
        return "";
    }
    // Each call runs before its result is combined with the earlier one, so the file is committed
    // and closed even after a short write. errno then holds whatever the last failing call set.
    bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
    written = platform::commitToDisk(file) == 0 && written;
    written = std::fclose(file) == 0 && written;
    if (!written) {
        error = "cannot write " + part + ": " + std::strerror(errno);
        platform::removeFile(part);
        return "";
    }
    // The rename comes only after the data is committed and the file closed, so the queued name
    // only ever appears on a complete file. A failed rename leaves the part file in place.
    if (platform::renameFile(part, queued) != 0) {
        error = "cannot publish " + queued + ": " + std::strerror(errno);
        return "";
    }
    // The outcome of the directory commit does not affect the returned path.
    platform::commitDirectory(directory);
    return queued;
}

}  // namespace oqw
