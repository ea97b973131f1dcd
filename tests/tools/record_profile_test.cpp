// The store writer's record profiles: the unique profile gives no two records of a store one
// key, the realistic one gives a device hundreds of users, sessions that repeat keys within a
// file, and a day in time order; every profile writes the same store from the same seed.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/scratch_dir.h"
#include "tools/logstore_writer/manifest.h"
#include "tools/logstore_writer/store_generator.h"

namespace {

std::vector<lsw::ManifestRow> writeStore(const ScratchDir& dir, lsw::Profile profile, uint64_t seed = 3)
{
    lsw::StoreOptions opt;
    opt.base = dir / "store";
    opt.deviceIds = {"1", "2"};
    opt.days = {20120323, 20120324};
    opt.types = "AFT";
    opt.filesPerType = 3;
    opt.blocksPerFile = 4;
    opt.recordsPerBlock = 250;
    opt.profile = profile;
    opt.seed = seed;
    opt.manifestPath = dir / "manifest.tsv";
    lsw::StoreSummary summary;
    std::string error;
    EXPECT_TRUE(lsw::generateStore(opt, summary, error)) << error;
    std::vector<lsw::ManifestRow> rows;
    EXPECT_TRUE(lsw::readManifest(opt.manifestPath, rows, error)) << error;
    return rows;
}

int secondsOf(const std::string& time)
{
    return std::stoi(time.substr(0, 2)) * 3600 + std::stoi(time.substr(3, 2)) * 60 + std::stoi(time.substr(6, 2));
}

// A worst case that lets two records share a user would let them share a key, and the
// benchmark would measure less than the worst.
TEST(RecordProfiles, UniqueProfileGivesEveryRecordAUserOfItsOwn)
{
    ScratchDir dir;
    const auto rows = writeStore(dir, lsw::Profile::Unique);
    ASSERT_EQ(rows.size(), 2u * 2u * 3u * 3u * 4u * 250u);
    std::set<uint32_t> users;
    for (const auto& row : rows) {
        ASSERT_TRUE(row.facts.hasIdentity);
        EXPECT_TRUE(users.insert(row.facts.userCrc).second) << row.path << " record " << row.record;
    }
}

// The realistic profile: hundreds of users per device, records of one user at one service that
// come in runs within a file (sessions), a few popular services, and each stream in time order.
TEST(RecordProfiles, RealisticProfileHasManyUsersRepeatedKeysAndTimeOrder)
{
    ScratchDir dir;
    const auto rows = writeStore(dir, lsw::Profile::Realistic);
    std::map<uint32_t, std::set<uint32_t>> usersOfDevice;
    std::map<std::string, int> lastTime;  // stream (device, day, type) -> time of its last record
    std::set<std::tuple<std::string, uint32_t, uint32_t, uint32_t, uint32_t>> sessions;
    std::map<uint32_t, size_t> servicePopularity;
    for (const auto& row : rows) {
        const lsw::RecordFacts& f = row.facts;
        ASSERT_TRUE(f.hasIdentity && f.hasTime);
        usersOfDevice[f.word2].insert(f.userCrc);
        const std::string stream = row.path.substr(0, row.path.rfind('/', row.path.rfind('/') - 1));
        const int t = secondsOf(f.time);
        auto last = lastTime.find(stream);
        if (last != lastTime.end()) {
            EXPECT_GE(t, last->second) << row.path << " record " << row.record;
        }
        lastTime[stream] = t;
        sessions.insert({row.path, f.userCrc, f.hostIp, f.servCrc, f.appCrc});
        ++servicePopularity[f.servCrc];
    }
    ASSERT_EQ(usersOfDevice.size(), 2u);
    for (const auto& [device, users] : usersOfDevice)
        EXPECT_GE(users.size(), 100u) << device;
    EXPECT_GE(double(rows.size()) / double(sessions.size()), 5.0) << "records of one user at one service in a file";
    size_t top = 0;
    for (const auto& [service, count] : servicePopularity)
        top = std::max(top, count);
    EXPECT_GE(double(top) / double(rows.size()), 0.15) << "the most popular service";
    EXPECT_GE(servicePopularity.size(), 20u);
}

// Benchmarks and tests rebuild the same store from the same seed in every profile.
TEST(RecordProfiles, SameSeedSameStore)
{
    for (lsw::Profile profile : {lsw::Profile::Basic, lsw::Profile::Realistic, lsw::Profile::Unique}) {
        SCOPED_TRACE(lsw::profileName(profile));
        ScratchDir a, b, c;
        const auto first = writeStore(a, profile), second = writeStore(b, profile), other = writeStore(c, profile, 4);
        ASSERT_EQ(first.size(), second.size());
        bool same = true, differs = false;
        for (size_t i = 0; i < first.size(); ++i) {
            same = same && lsw::formatFacts(first[i].facts) == lsw::formatFacts(second[i].facts);
            differs = differs || lsw::formatFacts(first[i].facts) != lsw::formatFacts(other[i].facts);
        }
        EXPECT_TRUE(same);
        EXPECT_TRUE(differs);
    }
}

TEST(RecordProfiles, NamesParseBackAndUnknownNamesAreRefused)
{
    for (lsw::Profile profile : {lsw::Profile::Basic, lsw::Profile::Realistic, lsw::Profile::Unique}) {
        lsw::Profile parsed = lsw::Profile::Basic;
        EXPECT_TRUE(lsw::parseProfile(lsw::profileName(profile), parsed));
        EXPECT_EQ(parsed, profile);
    }
    lsw::Profile parsed = lsw::Profile::Realistic;
    EXPECT_FALSE(lsw::parseProfile("Realistic", parsed));
    EXPECT_FALSE(lsw::parseProfile("", parsed));
    EXPECT_EQ(parsed, lsw::Profile::Realistic);
}

}  // namespace
