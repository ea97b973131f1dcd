#pragma once
// What the formatter and its flush rule take from the loader settings; the pipeline fills it.
#include <cstdint>
#include <string>

struct LoadFileSettings {
    // Load files go to the memory disk directory `Path` when `PathApply` is set, else to
    // "log_data\\tmp" under the data root named by mysql_path.ini.
    bool pathApply = false;
    std::string memDiskPath;
    std::string sqlPath;
    uint32_t maxLoadFileSize = 20u << 20;   // bytes
    uint32_t maxLoadFileInterTime = 60;     // seconds
    uint32_t memDiskSize = 20u << 20;       // bytes
};
