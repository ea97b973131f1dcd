// oprlogqueue: publishes an operation-log file into an account's queue, as the component that
// queues the front end's operations does, for tests and demonstrations.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/platform/clock.h"
#include "common/runtime/run_log.h"
#include "tools/oprlog_writer/oprlog_queue_writer.h"

namespace {

// Shown on --help to stdout and, after each argument error, to stderr. Its option list matches the
// parsing in main.
const char* const kUsage =
    "usage: oprlogqueue --out DIR --account NAME --first-id N [--count N] [--stem STEM]\n"
    "Writes operations first-id .. first-id + count - 1 as one file of the account's queue\n"
    "DIR/log_data/NAME/oprlog/load/: written as STEM.oprlog.part, committed, then renamed to\n"
    "STEM.oprlog.dat.load. The same id always gives the same operation, so the loader's table\n"
    "holds each once however often it is queued.\n"
    "\n"
    "  --out DIR        data root (the base named by mysql_path.ini; required)\n"
    "  --account NAME   the account (required)\n"
    "  --first-id N     id of the first operation (required, from 1)\n"
    "  --count N        operations in the file (default 10; 0 writes an empty file)\n"
    "  --stem STEM      file stem: letters, digits, '_' and '-' (default <now>_<first-id>)\n"
    "  --help           this text\n"
    "\n"
    "Prints the published file's path. Exit status: 0 written, 1 writing failed, 2 bad arguments.\n";

int usageError(const std::string& message)
{
    fprintf(stderr, "oprlogqueue: %s\n\n%s", message.c_str(), kUsage);
    return 2;
}

// Accepts digits only, at most 19 of them, so every accepted text stays below 10^19 and fits
// unsigned long long before the limit check. out is written even when the value is over the limit.
bool parseNumber(const std::string& text, unsigned long long limit, unsigned long long& out)
{
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::strtoull(text.c_str(), nullptr, 10);
    return out <= limit;
}

}  // namespace

int main(int argc, char** argv)
{
    // Installed before anything else. It stays valid because silent lives until main returns.
    CRealTimeLog silent("", "", "");
    installRunLog(&silent);

    std::string out, account, stem;
    // A firstId of 0 marks --first-id as missing, since the parser refuses 0 as a value.
    unsigned long long firstId = 0, count = 10;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fputs(kUsage, stdout);
            return 0;
        }
        // Every option other than --help takes a value, so the next argument is consumed whatever
        // it looks like.
        if (i + 1 >= argc)
            return usageError("option " + arg + " needs a value");
        std::string value = argv[++i];
        if (arg == "--out") {
            out = value;
        } else if (arg == "--account") {
            account = value;
        } else if (arg == "--stem") {
            stem = value;
        } else if (arg == "--first-id") {
            if (!parseNumber(value, 1000000000000000000ull, firstId) || firstId == 0)
                return usageError("--first-id needs a number from 1");
        } else if (arg == "--count") {
            if (!parseNumber(value, 1000000, count))
                return usageError("--count needs a number up to 1000000");
        } else {
            return usageError("unknown option " + arg);
        }
    }
    if (out.empty() || account.empty() || firstId == 0)
        return usageError("--out, --account and --first-id are required");
    // The account becomes a directory name under DIR/log_data, so only letters, digits, '_' and
    // '-' pass, which also refuses '/' and '.'.
    if (account.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") !=
        std::string::npos)
        return usageError("the account name holds letters, digits, '_' and '-' only");
    // The default sequence is firstId modulo 10^9, which fits uint32_t. First id 1234567890123
    // gives sequence 567890123 after the local-time digits.
    if (stem.empty())
        stem = oqw::oprlogStem(platform::now(), uint32_t(firstId % 1000000000u));
    std::string error;
    // count is at most 1000000, so the uint32_t cast is exact. A count of 0 formats no rows, so an
    // empty file is still written and published.
    std::string path = oqw::queueOprlogFile(out, account, stem, oqw::sampleOperations(firstId, uint32_t(count)), error);
    if (path.empty()) {
        fprintf(stderr, "oprlogqueue: %s\n", error.c_str());
        return 1;
    }
    // The published path is the only stdout output, so scripts can capture it; errors go to stderr
    // with exit status 1.
    printf("%s\n", path.c_str());
    return 0;
}
