// The loader reader over whole stores written by the store writer: every type of every device
// and day, stored and compressed blocks, records of types without a layout, damaged blocks. What
// each type hands out is derived from the writer's manifest, independently of the reader.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bulkfeed/reader/loader_reader.h"
#include "common/logstore/byte_codec.h"
#include "common/logstore/record_layout.h"
#include "common/logstore/store_paths.h"
#include "support/bulkfeed/loader_day.h"
#include "support/run_log_capture.h"
#include "support/scratch_dir.h"
#include "tools/logstore_writer/manifest.h"
#include "tools/logstore_writer/store_generator.h"

namespace {

struct Handed {
    uint32_t type;
    uint32_t length;
    bool operator==(const Handed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Handed& h)
{
    return out << h.type << ":" << h.length;
}

// What the reader must hand out of one type's files, from the manifest rows of those files in
// file order: a damaged block ends its file (the records before a bad record still count), and
// type A keeps only action records with result 2, 3 or 4.
std::vector<Handed> expectedOf(const std::vector<const lsw::ManifestRow*>& rows, char letter)
{
    std::vector<Handed> out;
    std::string skippedFile;
    for (const lsw::ManifestRow* row : rows) {
        if (row->path == skippedFile)
            continue;
        if (row->blockState != "ok" && row->blockState != "partial") {
            bool before = (row->blockState == "badcrc" || row->blockState == "pastend") && row->recordState == "ok";
            if (!before) {
                skippedFile = row->path;
                continue;
            }
        }
        if (row->blockState == "partial")
            continue;
        if (letter == 'A') {
            bool handed = row->length >= layout::action::kHeaderSize && row->facts.isAction &&
                          row->facts.result >= 2 && row->facts.result <= 4;
            EXPECT_TRUE(row->facts.isAction || row->length < layout::action::kHeaderSize);
            if (!handed)
                continue;
        }
        out.push_back({row->type, row->length});
    }
    return out;
}

}  // namespace

TEST(LoaderReaderStore, EveryTypeOfAGeneratedStoreIsHandedOutAsItsManifestSays)
{
    RunLogCapture log;
    ScratchDir dir;
    lsw::StoreOptions opt;
    opt.base = dir / "store";
    opt.accounts = {"acct"};
    opt.deviceIds = {"7", "8"};
    opt.days = {20101015, 20101016};
    opt.filesPerType = 3;
    opt.blocksPerFile = 3;
    opt.recordsPerBlock = 12;
    opt.foreignShare = 0.1;
    opt.badCrcBlocks = 4;
    opt.pastEndBlocks = 3;
    opt.badHeaderBlocks = 3;
    opt.rawSizeBlocks = 3;
    opt.halfWrittenLastBlock = true;
    opt.seed = 77;
    opt.manifestPath = dir / "manifest.tsv";
    lsw::StoreSummary summary;
    std::string error;
    ASSERT_TRUE(lsw::generateStore(opt, summary, error)) << error;
    std::vector<lsw::ManifestRow> rows;
    ASSERT_TRUE(lsw::readManifest(opt.manifestPath, rows, error)) << error;

    // Manifest rows by type directory, in file and record order (as written).
    std::map<std::string, std::vector<const lsw::ManifestRow*>> byType;
    for (const auto& row : rows)
        byType[row.path.substr(0, row.path.rfind('/', row.path.rfind('/') - 1))].push_back(&row);

    size_t types = 0, handedTotal = 0;
    for (const auto& device : opt.deviceIds)
        for (int day : opt.days)
            for (char letter : opt.types) {
                std::string typeDir = logstore::dayDirectory(opt.base, "acct", device, day) + "/" + letter;
                SCOPED_TRACE(typeDir);
                ReaderUnderTest r;
                ASSERT_EQ(r->open(typeDir.c_str()), 0);
                EXPECT_EQ(r.drain(), 2);
                std::vector<Handed> got;
                for (const auto& e : r.entries()) {
                    got.push_back({e.type, uint32_t(e.payload.size())});
                    if (e.payload.size() >= 8 && LoaderReader::isNumberedType(e.type)) {
                        EXPECT_EQ(decodeU32(e.payload.data() + 4), lsw::deviceWordOf(device));
                    }
                }
                EXPECT_EQ(got, expectedOf(byType[typeDir], letter));
                uint32_t count = 0;
                for (const auto& e : r.entries()) {
                    ++count;
                    if (LoaderReader::isNumberedType(e.type) && e.payload.size() >= 4) {
                        EXPECT_EQ(e.number(), count);
                    }
                }
                EXPECT_EQ(r->readPosition().recordid, count);
                handedTotal += got.size();
                ++types;
            }
    EXPECT_EQ(types, 2u * 2u * 7u);
    EXPECT_GT(handedTotal, summary.records / 2);
}
