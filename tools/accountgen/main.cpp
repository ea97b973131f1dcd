// accountgen: writes an account file (syncaccount.dat) for tests and demonstrations.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/runtime/run_log.h"
#include "tools/account_writer/account_file_writer.h"

namespace {

// This text is printed for --help and after every argument error.
const char* const kUsage =
    "usage: accountgen --out FILE [--version V] [--seed N] NAME...\n"
    "Writes an account file with one record per NAME (the component that owns the file writes\n"
    "the same format).\n"
    "\n"
    "  --out FILE     the file to write, e.g. R/hx/config/syncaccount.dat (required)\n"
    "  --version V    4096, 8192, 12288, 12800 or 13056 (the current one, default)\n"
    "  --seed N       seed of the bytes around the names (default 1)\n"
    "  --help         this text\n"
    "\n"
    "Exit status: 0 written, 1 writing failed, 2 bad arguments.\n";

int usageError(const std::string& message)
{
    fprintf(stderr, "accountgen: %s\n\n%s", message.c_str(), kUsage);
    return 2;
}

// At most 19 decimal digits are accepted, and these always fit in unsigned long long, so strtoull
// cannot overflow. Signs, spaces and empty text are refused.
bool parseNumber(const std::string& text, unsigned long long& out)
{
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // The run log is installed before any library call and lives on main's stack until main
    // returns, so the installed pointer stays valid for the whole run.
    CRealTimeLog silent("", "", "");
    installRunLog(&silent);

    std::string out;
    unsigned long long version = 13056, seed = 1;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fputs(kUsage, stdout);
            return 0;
        }
        // Anything not starting with "--" is a name, including single-dash arguments other than
        // -h, so a name can never begin with "--".
        if (arg.rfind("--", 0) != 0) {
            names.push_back(arg);
            continue;
        }
        // The next argument is taken as the value even if it begins with "--": "--out --seed" sets
        // the output to "--seed".
        if (i + 1 >= argc)
            return usageError("option " + arg + " needs a value");
        std::string value = argv[++i];
        if (arg == "--out") {
            out = value;
        } else if (arg == "--version") {
            if (!parseNumber(value, version) || acw::recordSizeOf(uint32_t(version)) == 0 || version > UINT32_MAX)
                return usageError("--version must be 4096, 8192, 12288, 12800 or 13056");
        } else if (arg == "--seed") {
            if (!parseNumber(value, seed))
                return usageError("--seed needs a number");
        } else {
            return usageError("unknown option " + arg);
        }
    }
    // Giving no names is allowed and yields a file holding only a header with count 0.
    if (out.empty())
        return usageError("--out FILE is required");
    std::string error;
    if (!acw::writeAccountFile(out, uint32_t(version), names, error, seed)) {
        fprintf(stderr, "accountgen: %s\n", error.c_str());
        return 1;
    }
    printf("wrote %zu accounts (version %llu) to %s\n", names.size(), version, out.c_str());
    return 0;
}
