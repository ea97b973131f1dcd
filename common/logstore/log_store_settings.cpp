/*
 * Reads the writer's timing values from an INI file. readLogStoreSettings returns a fresh copy,
 * loadLogStoreSettings stores it in g_settings, and logStoreSettings returns that by reference. A
 * failed load keeps all defaults, and each value outside its range gets its own default.
 */
#include "common/logstore/log_store_settings.h"

#include "common/config/ini_store.h"

namespace {
LogStoreSettings g_settings;
}  // namespace

LogStoreSettings readLogStoreSettings(const std::string& path)
{
    LogStoreSettings settings;
    IniStore store;
    if (store.load(path) != 0)
        return settings;

    settings.maxBlockLife = int32_t(store.readInteger("maxBlockLife"));
    if (settings.maxBlockLife < 20 || settings.maxBlockLife > 180)
        settings.maxBlockLife = LogStoreSettings::kDefaultMaxBlockLife;

    // Once maxFileLife is known, maxBlockLife is held below it minus 10: a file life of 100 and a
    // block life of 120 give a block life of 90.
    settings.maxFileLife = int32_t(store.readInteger("maxFileLife"));
    if (settings.maxFileLife < 60 || settings.maxFileLife > 300)
        settings.maxFileLife = LogStoreSettings::kDefaultMaxFileLife;

    // Blocks must be closed well before their file counts as finished.
    if (uint32_t(settings.maxBlockLife) >= uint32_t(settings.maxFileLife - 10))
        settings.maxBlockLife = settings.maxFileLife - 10;

    settings.flushTime = int32_t(store.readInteger("flushTime"));
    if (settings.flushTime < 30 || settings.flushTime > 120)
        settings.flushTime = LogStoreSettings::kDefaultFlushTime;
    return settings;
}

void loadLogStoreSettings(const std::string& path) { g_settings = readLogStoreSettings(path); }

void loadLogStoreSettings() { loadLogStoreSettings(kLogStoreSettingsPath); }

const LogStoreSettings& logStoreSettings() { return g_settings; }
