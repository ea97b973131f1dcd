#pragma once
// Publishes operation-log files into an account's queue the way the queueing component does
// (bulkfeed/oprlog/oprlog_format.h): the rows are written under "<stem>.oprlog.part", committed
// to disk, and the file is renamed to "<stem>.oprlog.dat.load" in one step, so the loader only
// ever sees complete files.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "bulkfeed/oprlog/oprlog_format.h"

namespace oqw {

// "<base>/log_data/<account>/oprlog/load/" and ".../oprlog/" (done).
std::string queueDirectory(const std::string& base, const std::string& account);
std::string doneDirectory(const std::string& base, const std::string& account);

// "<yyyymmddhhmmss>_<sequence>" in local time: unique per writer and sortable by time.
std::string oprlogStem(time_t when, uint32_t sequence);

// count operations with ids firstId, firstId + 1, ...; their other values follow from the id,
// so the same id always describes the same operation. Texts hold tabs, newlines, backslashes
// and multi-byte characters.
std::vector<OprlogRecord> sampleOperations(uint64_t firstId, uint32_t count);

// Writes and publishes one queued file (the queue directory is made when missing). The path of
// the published file, or "" with error.
std::string queueOprlogFile(const std::string& base, const std::string& account, const std::string& stem,
                            const std::vector<OprlogRecord>& records, std::string& error);

}  // namespace oqw
