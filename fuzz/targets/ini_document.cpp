// The bulk loader's INI document (loadvars.inf, dbconf.ini, mysql_path.ini), with the write/read
// round trip: a document read, written and read again holds the same key entries in the same
// sections, and writing it again gives the same file byte for byte. Input: an INI file.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "bulkfeed/config/ini_file.h"
#include "fuzz/support/fuzz_runtime.h"
#include "fuzz/support/fuzz_scratch.h"

namespace {

using KeyEntry = std::tuple<size_t, std::string, std::string, std::string>;  // section, name, key, value

// The key entries of a document with the section each lies in; comment lines are left out, as
// writing adds the empty separator lines and the date line of an empty note section.
std::vector<KeyEntry> keyEntries(const CIniFile& ini)
{
    std::vector<KeyEntry> entries;
    const auto& sections = ini.Sections();
    for (size_t i = 0; i < sections.size(); ++i)
        for (const s_ident& entry : sections[i].entries)
            if (!entry.comment)
                entries.emplace_back(i, sections[i].name, entry.key, entry.value);
    return entries;
}

size_t sectionCount(const CIniFile& ini) { return ini.Sections().size(); }

CIniFile readDocument(const std::string& path)
{
    CIniFile ini;
    FUZZ_CHECK(ini.SetPath(path.c_str()));
    FUZZ_CHECK(ini.Read());
    return ini;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = fuzz::prepare();
    (void)ready;
    std::string path = fuzz::writeScratchFile("document/in.ini", data, size);
    const std::string once = fuzz::scratchDirectory() + "/document/once.ini";
    const std::string twice = fuzz::scratchDirectory() + "/document/twice.ini";

    CIniFile first = readDocument(path);
    FUZZ_CHECK(!first.Sections().empty() && first.Sections()[0].name == CIniFile::kNoteSection);
    (void)first.GetInt("SleepTime");
    (void)first.GetValue("mysql", "path");
    FUZZ_CHECK(first.Write(once.c_str()));

    CIniFile second = readDocument(once);
    FUZZ_CHECK(sectionCount(second) == sectionCount(first));
    FUZZ_CHECK(keyEntries(second) == keyEntries(first));
    for (const KeyEntry& entry : keyEntries(first))
        if (std::get<0>(entry) > 0)
            FUZZ_CHECK(second.GetValue(std::get<1>(entry), std::get<2>(entry)) ==
                       first.GetValue(std::get<1>(entry), std::get<2>(entry)));
    FUZZ_CHECK(second.Write(twice.c_str()));
    FUZZ_CHECK(fuzz::readWholeFile(twice) == fuzz::readWholeFile(once));
    return 0;
}
