/*
 * Runs the outside check script for one account, day and type and reduces its output to a
 * CheckAnswer. checkScriptArguments builds the argument list from a CheckScriptCall.
 * RunCheckScript starts it through platform::runProgram with a time limit, an output cap and the
 * running flag, and maps each way the run ends to the loader codes 0, 3 or -552. Output is handed
 * back only on exit status 0, and interpretCheckAnswer matches its beginning.
 */
#include "bulkfeed/tablecheck/check_script.h"

#include <cstring>

#include "common/platform/program_run.h"
#include "common/runtime/run_log.h"
#include "common/runtime/running_flag.h"

namespace {

const char kSource[] = "loadaction";

bool beginsWith(const std::string& text, const char* word)
{
    // True only when text begins with the whole word; an empty or shorter text gives false.
    return text.compare(0, std::strlen(word), word) == 0;
}

// The answer's first line, for the run log.
std::string firstLine(const std::string& answer)
{
    // Cut at the first CR or LF; an answer without one is kept whole. Control bytes, tabs
    // included, become '?' so the log entry stays on one line.
    std::string line = answer.substr(0, answer.find_first_of("\r\n"));
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    return line;
}

}  // namespace

bool joinDeviceList(const std::vector<std::string>& devices, std::string& list)
{
    list.clear();
    for (const std::string& device : devices) {
        if (device.find(kDeviceListSeparator) != std::string::npos)
            return false;
        // The separator goes only between names: {"d1","d2"} gives "d1,d2", and an empty device
        // vector gives an empty list and true.
        if (!list.empty())
            list += kDeviceListSeparator;
        list += device;
    }
    return true;
}

std::vector<std::string> checkScriptArguments(const CheckScriptCall& call)
{
    return {call.programDirectory + "/" + kCheckScriptName,
            call.account,
            std::to_string(call.date),
            std::string(1, call.letter),
            call.logDataDirectory,
            call.serverDirectory,
            call.deviceList};
}

int RunCheckScript(const CheckScriptCall& call, unsigned timeoutSeconds, std::string& answer)
{
    answer.clear();
    const std::vector<std::string> argv = checkScriptArguments(call);
    platform::ProgramLimits limits;
    limits.timeoutMs = timeoutSeconds * 1000;
    limits.maxOutput = kCheckAnswerSize;
    limits.keepWaiting = [] { return isRunning(); };
    platform::ProgramRun run = platform::runProgram(argv, limits);
    if (!run.started) {
        RUN_LOG(LOG_ERROR, kSource, "popen %s fail errno %d", argv[0].c_str(), run.startError);
        return 3;
    }
    // Abandoned is tested before timedOut, so a stop counts as -552 even if the time limit also
    // ran out.
    if (run.abandoned) {
        RUN_LOG(LOG_INFO, kSource, "stop loader, check script %s %d %c killed", call.account.c_str(), call.date,
                call.letter);
        return -552;
    }
    if (run.timedOut) {
        RUN_LOG(LOG_ERROR, kSource, "check script %s %d %c killed after %u s without an answer", call.account.c_str(),
                call.date, call.letter, timeoutSeconds);
        return 3;
    }
    RUN_LOG(LOG_DETAIL, kSource, "check script %s %d %c answered \"%s\"%s, exit status %d", call.account.c_str(),
            call.date, call.letter, firstLine(run.output).c_str(), run.outputCut ? " (cut)" : "", run.exitStatus);
    // A script that failed may have said anything before it failed: its words could drop a good
    // table, so only the table files are checked then.
    if (run.exitStatus != 0) {
        RUN_LOG(LOG_ERROR, kSource, "check script %s %d %c failed with exit status %d, answer not taken",
                call.account.c_str(), call.date, call.letter, run.exitStatus);
        // An empty answer maps to Other in interpretCheckAnswer, so only the table files are
        // checked.
        return 0;
    }
    answer = run.output;
    return 0;
}

CheckAnswer interpretCheckAnswer(const std::string& answer)
{
    // Matching is by prefix, so "manual_delete today" counts as ManualDelete; an empty answer
    // falls through to Other.
    if (beginsWith(answer, "status_file_not_exist"))
        return CheckAnswer::StatusFileNotExist;
    if (beginsWith(answer, "manual_delete"))
        return CheckAnswer::ManualDelete;
    if (beginsWith(answer, "not_math"))
        return CheckAnswer::NotMatch;
    return CheckAnswer::Other;
}
