#pragma once
// CHxLogFile: the loader's second daily log, "log/yyyymmdd.log" beside the program, made of
// fixed 256-byte lines:
//   0..19  source name, cut at 20 characters, NUL-padded
//   20     code character
//   24..31 local time "hh:mm:ss"
//   36..252 message, cut at 217 characters, NUL-padded
//   254, 255  carriage return, line feed
// (all other bytes zero). A day's file holds at most 4 MiB (16384 lines) and is a ring: past
// that the oldest lines are overwritten from the start of the file.
#include <cstdint>
#include <cstdio>
#include <string>

class CHxLogFile {
public:
    static constexpr size_t kLineSize = 256;
    static constexpr size_t kSourceWidth = 20;
    static constexpr size_t kCodeAt = 20;
    static constexpr size_t kTimeAt = 24;
    static constexpr size_t kMessageAt = 36;
    static constexpr size_t kMessageWidth = 217;
    static constexpr uint64_t kRingSize = 4194304;

    // The log goes into programDirectory + "/log".
    explicit CHxLogFile(std::string programDirectory);
    ~CHxLogFile();
    CHxLogFile(const CHxLogFile&) = delete;
    CHxLogFile& operator=(const CHxLogFile&) = delete;

    // Opens (or creates) the day's file and goes to its end, or to its start when the ring is
    // full. 0, or 10 when the file can be neither opened nor created.
    int Open();
    // Writes one line. 0; -1 when no file could be opened; 12 when the line could not be
    // written (the file is then closed and opened again by the next line).
    int Write(const char* source, char code, const char* format, ...) __attribute__((format(printf, 4, 5)));

    // Where the next line goes in the day's file.
    uint64_t Position() const { return m_position; }

private:
    void Close();

    std::string m_directory;
    FILE* m_file = nullptr;
    int m_date = 0;  // yyyymmdd of the open file
    uint64_t m_position = 0;
};

// The process-wide fixed-line log: the installed one, or one beside the running program.
CHxLogFile& hxLogFile();
void installHxLogFile(CHxLogFile* log);
