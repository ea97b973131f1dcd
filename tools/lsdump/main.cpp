// lsdump: shows what a data file or a day directory of the log store holds.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/runtime/run_log.h"
#include "tools/lsdump/lsdump.h"

namespace {

// Also printed after the error message for a wrong argument count or an unknown command.
const char* const kUsage =
    "usage: lsdump --records FILE.dat\n"
    "       lsdump --decode FILE.dat\n"
    "       lsdump --status DAYDIR\n"
    "\n"
    "  --records FILE.dat  one line per record:\n"
    "                      <block offset> <record type> <payload length> <payload crc32> <ok|bad>\n"
    "                      (tab-separated; crc32 as 8 lower-case hex digits, bad = CRC mismatch).\n"
    "                      Damage that stops the walk (bad file or block header, a block that does\n"
    "                      not inflate, a record running past its block) is described on stderr.\n"
    "                      A block the writer has not finished is noted on stderr, not damage.\n"
    "  --decode FILE.dat   one line per record: <block offset> <record type> <payload length>\n"
    "                      <ok|bad> and its decoded fields as name=value pairs (tab-separated;\n"
    "                      texts quoted, with tabs, line feeds and control bytes escaped).\n"
    "  --status DAYDIR     per log type: the read positions of the readers 'loader' and 'midtable'\n"
    "                      (fileid,offset,recordid, or none) and the bytes the loader has not read.\n"
    "\n"
    "Exit status: 0 nothing damaged, 1 damage found, 2 bad arguments or a path that cannot be read.\n";

}  // namespace

int main(int argc, char** argv)
{
    // Installed before any command runs, so logging from the shared store code has a sink that
    // prints nothing.
    CRealTimeLog silent("", "", "");  // the shared code's messages have no place to go here
    installRunLog(&silent);

    // Help is recognised only as the sole argument and exits 0.
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        fputs(kUsage, stdout);
        return 0;
    }
    // Any other argument count counts as bad arguments, exit 2.
    if (argc != 3) {
        fprintf(stderr, "lsdump: expected one command and one path\n\n%s", kUsage);
        return 2;
    }
    std::string command = argv[1];
    std::string path = argv[2];
    // --records and --decode run the same walk and differ only in the decode flag.
    if (command == "--records")
        return dumpRecords(path, false);
    if (command == "--decode")
        return dumpRecords(path, true);
    if (command == "--status")
        return dumpStatus(path);
    fprintf(stderr, "lsdump: unknown command %s\n\n%s", command.c_str(), kUsage);
    return 2;
}
