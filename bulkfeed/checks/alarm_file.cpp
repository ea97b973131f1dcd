/*
 * Builds the alarm text in GBK, works out where the alarm file goes from the running program's
 * path, and writes that text as the whole file.
 */
#include "bulkfeed/checks/alarm_file.h"

#include <cerrno>
#include <cstdio>

#include "common/platform/file.h"
#include "common/platform/path.h"
#include "common/runtime/run_log.h"
#include "common/text/string_convertor.h"

namespace {
const char* const kLogSource = "logreadercompletion";
const char* const kAlarmUtf8 = "发现日志文件缺失，请联系Quorlen相关客服人员处理！";
}  // namespace

std::string alarmText()
{
    std::string gbk;
    try {
        // A new convertor is made on every call; when the conversion cannot be set up the text
        // comes back empty, so checkOneType asks again at its next missing file.
        CStringConvertor convertor("UTF-8", "GBK");
        convertor.convert(kAlarmUtf8, gbk);
    } catch (const CStringConvertor::CBadEncoding& e) {
        RUN_LOG(LOG_ERROR, kLogSource, "%s", e.what());
        gbk.clear();
    }
    return gbk;
}

int getAlarmFilePath(const char* modulePath, std::string& path)
{
    if (!modulePath || !*modulePath) {
        RUN_LOG(LOG_ERROR, kLogSource, "GetModuleFileName fail, error code %d", errno);
        return -1;
    }
    std::string module = modulePath;
    // The last "hx" anywhere counts, even in the file name: "D:\app\hx\bin\hxload.exe" is cut
    // before "hxload", giving "D:\app\hx\bin\zoraz\temp\mailbubble.ini".
    size_t hx = module.rfind("hx");
    std::string prefix = hx == std::string::npos ? module : module.substr(0, hx);
    char buf[platform::kPathBufferSize];
    if (!platform::formatPath(buf, "%s%s%s%s", prefix.c_str(), "zoraz\\temp\\", "mailbubble", ".ini"))
        return -1;
    path = buf;
    return 0;
}

int writeAlarmMail(const char* modulePath, const std::string& text)
{
    std::string path;
    if (getAlarmFilePath(modulePath, path) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "getAlarmFilePath fail");
        return -1;
    }
    // Mode "w" truncates, so each call leaves only this text in the file.
    FILE* file = platform::openFile(path, "w");
    if (!file) {
        RUN_LOG(LOG_ERROR, kLogSource, "open %s fail errno %d", path.c_str(), errno);
        return -1;
    }
    if (fwrite(text.data(), 1, text.size(), file) != text.size()) {
        RUN_LOG(LOG_ERROR, kLogSource, "fprintf fail errno %d", errno);
        fclose(file);
        return -1;
    }
    if (fclose(file) != 0) {
        RUN_LOG(LOG_ERROR, kLogSource, "fclose fail errno %d", errno);
        return -1;
    }
    return 0;
}
