// The summary builder's key/value store (the SQLite position store that the outside converter
// writes): opening a file of any content, with the restore from its backup copy when the store
// does not check out, and the save/open round trip of whatever was read. Input: a store file.
#include <cstdint>
#include <map>
#include <string>

#include "condenser/config/dbcfg.h"
#include "fuzz/support/fuzz_runtime.h"
#include "fuzz/support/fuzz_scratch.h"

namespace {

// The store with what it read in view.
class InspectedStore : public dbcfg {
public:
    using cfgbase::m_checksum;
    using cfgbase::m_map;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = fuzz::prepare();
    (void)ready;
    fuzz::removeScratch("store");
    std::string path = fuzz::writeScratchFile("store/position.db", data, size);
    // The same bytes as the backup copy: a store that fails its check is restored from it.
    fuzz::writeScratchFile("store/position.db.bak", data, size);
    const std::string saved = fuzz::scratchDirectory() + "/store/saved.db";

    InspectedStore store;
    if (!store.open(path)) {
        FUZZ_CHECK(store.m_map.empty());
        return 0;
    }
    FUZZ_CHECK(store.checksum() == store.m_checksum);
    for (const auto& entry : store.m_map) {
        std::string value;
        int number = 0;
        FUZZ_CHECK(entry.first.empty() || (store.getString(entry.first, value) && value == entry.second));
        (void)store.getInt(entry.first, number);
    }
    FUZZ_CHECK(store.save(saved));
    InspectedStore again;
    FUZZ_CHECK(again.open(saved));
    FUZZ_CHECK(again.m_map == store.m_map);
    return 0;
}
