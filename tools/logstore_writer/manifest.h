#pragma once
// The manifest: one tab-separated line per record the generator wrote, with the values it chose,
// so tests can compute what the readers must deliver without going through the readers.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/logstore_writer/record_factory.h"

namespace lsw {

struct ManifestRow {
    std::string path;          // data file as written (base joined with the tree names)
    uint32_t fileid = 0;
    uint64_t blockOffset = 0;  // file offset of the block's header
    uint32_t record = 0;       // index of the record in its file, from 0
    uint32_t type = 0;         // record type
    uint32_t length = 0;       // payload bytes
    std::string blockState;    // ok, badcrc, badheader, pastend, rawsize, partial
    std::string recordState;   // ok, badcrc (its CRC is wrong), pastend (runs past the block)
    RecordFacts facts;         // the values the record was written with
};

// The first line of a manifest.
std::string manifestHeader();
std::string formatManifestRow(const ManifestRow& row);

// Reads a manifest written by the generator. False with error on a malformed file.
bool readManifest(const std::string& path, std::vector<ManifestRow>& rows, std::string& error);

}  // namespace lsw
