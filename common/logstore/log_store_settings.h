#pragma once
// Timing values of the log writer, read once per process from the log store settings file.
// Values out of range fall back to their defaults. The store's fixed sizes and names (block size,
// device prefix, files per directory) are format constants: see log_store_format.h.
#include <cstdint>
#include <string>

struct LogStoreSettings {
    static constexpr int32_t kDefaultMaxBlockLife = 60;
    static constexpr int32_t kDefaultMaxFileLife = 300;
    static constexpr int32_t kDefaultFlushTime = 30;

    int32_t maxBlockLife = kDefaultMaxBlockLife;
    int32_t maxFileLife = kDefaultMaxFileLife;  // seconds without change after which a data file is finished
    int32_t flushTime = kDefaultFlushTime;
};

constexpr const char* kLogStoreSettingsPath = "/etc/tarvik/logconfig.ini";

// Reads the settings file at path. A file that is missing or cannot be read gives the defaults.
LogStoreSettings readLogStoreSettings(const std::string& path);

// Fills the process-wide settings from the installation's file, or from path.
void loadLogStoreSettings();
void loadLogStoreSettings(const std::string& path);

// The process-wide settings; the defaults until one of the loaders ran.
const LogStoreSettings& logStoreSettings();
