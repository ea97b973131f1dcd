#pragma once
// The alarm file for the web front end: "zoraz/temp/mailbubble.ini" beside the program's "hx"
// directory, holding one fixed text in GBK (code page 936) without a line end. It is rewritten
// for every missing data file the completeness check finds. Messages carry the source name
// "logreadercompletion".
#include <string>

// What the check passes down to every place that may raise the alarm.
struct AlarmNotice {
    std::string modulePath;  // the running program's full path: the alarm file lies beside it
    std::string text;        // the alarm text in GBK, put here when the first missing file is found
};

// "发现日志文件缺失，请联系Quorlen相关客服人员处理！" in GBK; empty (logged) when the conversion is
// not available.
std::string alarmText();

// The text before the last "hx" of modulePath (the whole path when it holds none), followed by
// "zoraz/temp/mailbubble.ini". 0, or -1 when modulePath is empty or the path does not fit.
int getAlarmFilePath(const char* modulePath, std::string& path);

// Writes text as the whole alarm file. 0 or -1 (logged).
int writeAlarmMail(const char* modulePath, const std::string& text);
