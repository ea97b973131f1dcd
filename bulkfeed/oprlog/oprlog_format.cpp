/*
 * Builds the names, paths and rows of the operation-log queue described in oprlog_format.h, for
 * both the writer and the loader. Directory paths come from platform::formatPath. File names are a
 * checked stem plus a fixed suffix. A record becomes one tab-separated load-file row with its
 * texts escaped.
 */
#include "bulkfeed/oprlog/oprlog_format.h"

#include <cinttypes>
#include <cstdio>

#include "bulkfeed/rows/row_escape.h"
#include "common/logstore/log_store_format.h"
#include "common/platform/path.h"

namespace {

// Grows row by the escaped length, lets escapeInto write there, then trims the row to the count
// escapeInto returns.
void appendEscaped(std::string& row, std::string_view text)
{
    size_t at = row.size();
    row.resize(at + escapedLength(text));
    row.resize(at + escapeInto(row.data() + at, text, escapedLength(text)));
}

}  // namespace

bool formatOprlogDoneDirectory(char* buf, const char* sqlPath, const char* account)
{
    return platform::formatPath(buf, "%s\\%s\\%s\\%s\\", sqlPath, logstore::kLogDataDirectory, account,
                                kOprlogDirectory);
}

bool formatOprlogQueueDirectory(char* buf, const char* sqlPath, const char* account)
{
    return platform::formatPath(buf, "%s\\%s\\%s\\%s\\%s\\", sqlPath, logstore::kLogDataDirectory, account,
                                kOprlogDirectory, kOprlogQueueDirectory);
}

bool isOprlogStem(std::string_view stem)
{
    if (stem.empty() || stem.size() > kOprlogStemMax)
        return false;
    // Checks plain ASCII ranges, not locale classes: "x_1" passes, while "x.1" or any byte above
    // 127 fails.
    for (char c : stem)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

std::string oprlogQueuedName(std::string_view stem)
{
    // For example, "x_1" gives "x_1.oprlog.dat.load", while "" or an over-long stem gives "", so
    // an empty result means the stem was refused.
    return isOprlogStem(stem) ? std::string(stem) + kOprlogQueuedSuffix : std::string();
}

std::string oprlogPartName(std::string_view stem)
{
    return isOprlogStem(stem) ? std::string(stem) + kOprlogPartSuffix : std::string();
}

bool isTakenFromQueue(std::string_view fileName)
{
    // Both substrings may appear anywhere and in either order; "x_1.oprlog.part" holds neither, so
    // a file still being written is never taken.
    return fileName.find(".dat") != std::string_view::npos && fileName.find(".load") != std::string_view::npos;
}

bool formatOprlogRow(const OprlogRecord& record, std::string& row)
{
    row.clear();
    if (record.operatorName.size() > kOprlogOperatorMax || record.clientAddress.size() > kOprlogClientAddressMax ||
        record.operation.size() > kOprlogOperationMax || record.detail.size() > kOprlogDetailMax)
        return false;
    // The widest header part is "\N", a tab, 20 digits, a tab, 10 digits and a tab, which is 35
    // bytes, so 64 bytes always fit; oprId 7 and oprTime 100 give "\N\t7\t100\t".
    char number[64];
    snprintf(number, sizeof number, "\\N\t%" PRIu64 "\t%" PRIu32 "\t", record.oprId, record.oprTime);
    row += number;
    appendEscaped(row, record.operatorName);
    row += '\t';
    appendEscaped(row, record.clientAddress);
    row += '\t';
    appendEscaped(row, record.operation);
    snprintf(number, sizeof number, "\t%" PRId32 "\t", record.result);
    row += number;
    appendEscaped(row, record.detail);
    row += '\n';
    return true;
}
