// The INI reader both programs use (mysql_path.ini, the log store settings file): loading a file
// of any content, the lookups by the names the file itself uses, and the settings read from it.
// Input: an INI file.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/config/ini_store.h"
#include "common/logstore/log_store_settings.h"
#include "fuzz/support/fuzz_runtime.h"
#include "fuzz/support/fuzz_scratch.h"

namespace {

// Looks up every "[section]" and "key = value" name of the text the way a caller would.
void lookUpNamesOf(const IniStore& store, const std::string& text)
{
    std::string section = "loger";
    char value[64];
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t nul = line.find('\0');
        if (nul != std::string::npos)
            line.resize(nul);
        if (!line.empty() && line[0] == '[') {
            size_t close = line.find(']');
            section = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            const IniSection* found = store.findSection(section.c_str());
            if (found)
                FUZZ_CHECK(found->entryCount() <= text.size());
            continue;
        }
        size_t equals = line.find('=');
        std::string key = line.substr(0, equals);
        const char* got = store.get(section.c_str(), key.c_str(), value, sizeof value, "default");
        FUZZ_CHECK(got == value && strlen(value) < sizeof value);
        (void)store.readInteger(key.c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = fuzz::prepare();
    (void)ready;
    std::string path = fuzz::writeScratchFile("settings.ini", data, size);
    IniStore store;
    int rc = store.load(path);
    FUZZ_CHECK(rc == 0 || rc == -1 || rc == -2);
    if (rc == 0) {
        FUZZ_CHECK(store.sectionCount() <= size);
        lookUpNamesOf(store, std::string(reinterpret_cast<const char*>(data), size));
        // Loaded again from the unchanged file: the store keeps what it holds.
        size_t sections = store.sectionCount();
        FUZZ_CHECK(store.load(path) == 0 && store.sectionCount() == sections);
    }
    LogStoreSettings settings = readLogStoreSettings(path);
    FUZZ_CHECK(settings.maxFileLife >= 60 && settings.maxFileLife <= 300);
    FUZZ_CHECK(settings.maxBlockLife >= 20 && settings.maxBlockLife < settings.maxFileLife);
    FUZZ_CHECK(settings.flushTime >= 30 && settings.flushTime <= 120);
    return 0;
}
