#pragma once
// A reader's position in one day and log type, as kept in its read-status file.
#include <cstdint>

#include "common/logstore/log_store_format.h"

struct FileStatus {
    uint32_t fileid = logstore::kDefaultFileId;      // data file the position lies in
    uint32_t offset = logstore::kDefaultOffset;      // file offset of the next unread block
    uint32_t recordid = logstore::kDefaultRecordId;  // records handed out so far this day and type

    bool operator==(const FileStatus&) const = default;
};
