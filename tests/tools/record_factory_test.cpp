// Generated payloads: written with the real layouts, carrying the values the manifest names,
// and varied the way the readers and summaries need.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/logstore/byte_codec.h"
#include "common/logstore/record_layout.h"
#include "tools/logstore_writer/random_text.h"
#include "tools/logstore_writer/record_factory.h"

namespace {

// Generates records with lsw::makeRecord from a seeded Rng and checks them against the layout
// views and literal offsets. Each GeneratedRecord pairs a record's type and payload with the facts
// the manifest keeps for it. generate builds count records of one log type, with ids from 1
// upward. Other tests draw texts and contents straight from randomFieldText and randomContent and
// check their spread: characters that need escaping, characters cut mid-way, varied lengths,
// result shares, and a small population of users, groups and apps.
std::vector<lsw::GeneratedRecord> generate(char logType, int count, uint64_t seed = 11)
{
    lsw::Rng rng(seed);
    std::vector<lsw::GeneratedRecord> records;
    for (int i = 1; i <= count; ++i)
        records.push_back(lsw::makeRecord(logType, uint32_t(i), rng));
    return records;
}

// Wraps the payload and its size for the layout view classes.
layout::PayloadView view(const lsw::GeneratedRecord& g)
{
    return layout::PayloadView(g.record.payload.data(), uint32_t(g.record.payload.size()));
}

bool validUtf8End(const std::string& text)
{
    // True when the text does not end inside a multi-byte character.
    size_t i = text.size();
    size_t continuation = 0;
    // Walks back over trailing continuation bytes (10xxxxxx) to the byte that should lead the
    // character.
    while (i > 0 && (uint8_t(text[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++continuation;
    }
    // An empty text counts as a valid end; a text made only of continuation bytes does not.
    if (i == 0)
        return continuation == 0;
    uint8_t lead = uint8_t(text[i - 1]);
    // A lead from 0xF0 needs 3 continuation bytes, from 0xE0 needs 2, from 0xC0 needs 1, and ASCII
    // needs none. Example: a text ending E4 B8 has one continuation after a lead that needs two,
    // so it ends mid-character.
    size_t expected = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    return expected == continuation;
}

}  // namespace

TEST(RecordFactory, ActionRecordsCarryTheirFactsAtTheLayoutOffsets)
{
    std::set<uint32_t> types;
    int headerOnly = 0;
    // 400 action records must cover all five action types and include some that are only the
    // 72-byte header.
    for (const auto& g : generate('A', 400)) {
        const lsw::RecordFacts& f = g.facts;
        const std::string& p = g.record.payload;
        types.insert(g.record.type);
        ASSERT_GE(p.size(), 72u);
        headerOnly += p.size() == 72;
        // Literal offsets of the action header.
        EXPECT_EQ(decodeU32(p.data() + 0), f.word1);
        EXPECT_EQ(decodeU32(p.data() + 12), f.userCrc);
        EXPECT_EQ(decodeU32(p.data() + 16), f.groupCrc);
        EXPECT_EQ(decodeU32(p.data() + 20), f.hostIp);
        EXPECT_EQ(decodeU32(p.data() + 28), f.servCrc);
        EXPECT_EQ(decodeU32(p.data() + 32), f.appCrc);
        EXPECT_EQ(decodeU32(p.data() + 36), f.privateType);
        EXPECT_EQ(int32_t(decodeU32(p.data() + 40)), f.result);
        EXPECT_EQ(std::string(p.data() + 44), f.time);
        EXPECT_EQ(decodeU32(p.data() + 56), f.index1);
        EXPECT_EQ(decodeU32(p.data() + 64), f.index3);
        EXPECT_EQ(decodeU32(p.data() + 68), f.index4);
        layout::ActionView v(view(g));
        EXPECT_EQ(v.timeOfDay(), f.time);
        if (!v.hasTail())
            continue;
        // The tail's content ends the payload exactly.
        uint32_t contentAt = g.record.type == 2 ? 596 : g.record.type == 7 ? 82 : 338;
        uint32_t lengthAt = g.record.type == 2 ? 592 : g.record.type == 7 ? 78 : g.record.type == 8 ? 334 : 330;
        EXPECT_EQ(p.size(), contentAt + decodeU32(p.data() + lengthAt)) << g.record.type;
    }
    EXPECT_EQ(types, (std::set<uint32_t>{2, 7, 8, 9, 10}));
    EXPECT_GT(headerOnly, 0);
}

TEST(RecordFactory, ResultsAreMostlyTheThreeCountedOnes)
{
    std::map<int32_t, int> results;
    for (const auto& g : generate('A', 2000))
        ++results[g.facts.result];
    // Of 2000 results, more than 1700 but not all are 2, 3 or 4, ranked 3 above 2 above 4.
    int counted = results[2] + results[3] + results[4];
    EXPECT_GT(counted, 1700);
    EXPECT_LT(counted, 2000);  // a few others, which the loader skips
    EXPECT_GT(results[3], results[2]);
    EXPECT_GT(results[2], results[4]);
    EXPECT_GT(results[4], 0);
}

TEST(RecordFactory, SmallPopulationSoRowsCollapse)
{
    std::set<uint32_t> users, groups, services, apps;
    std::set<std::pair<uint32_t, uint32_t>> userGroup;
    int perApp = 0;
    for (const auto& g : generate('F', 1000)) {
        users.insert(g.facts.userCrc);
        groups.insert(g.facts.groupCrc);
        services.insert(g.facts.servCrc);
        apps.insert(g.facts.appCrc);
        userGroup.insert({g.facts.userCrc, g.facts.groupCrc});
    }
    // Counts action records with the per-app service and a nonzero index1, which must be common.
    for (const auto& g : generate('A', 1000))
        perApp += g.facts.servCrc == lsw::kServCrcCountedPerApp && g.facts.index1 != 0;
    EXPECT_LE(users.size(), 12u);
    EXPECT_LE(groups.size(), 4u);
    EXPECT_EQ(userGroup.size(), users.size());  // a user always has the same group
    EXPECT_TRUE(services.count(lsw::kServCrcCountedPerApp));
    EXPECT_TRUE(services.count(lsw::kServCrcNotTimed));
    EXPECT_LE(apps.size(), 8u);
    EXPECT_GT(perApp, 50);
}

TEST(RecordFactory, TimesSpreadOverTheDay)
{
    std::set<std::string> hours;
    int partial = 0;
    for (const auto& g : generate('T', 1500)) {
        ASSERT_TRUE(g.facts.hasTime);
        // Eight-character texts give the hour in their first two characters. All 24 hours must
        // appear in 1500 records, and some texts must have another length.
        if (g.facts.time.size() == 8)
            hours.insert(g.facts.time.substr(0, 2));
        else
            ++partial;
    }
    EXPECT_EQ(hours.size(), 24u);
    EXPECT_GT(partial, 0);  // some texts are not full times
}

TEST(RecordFactory, TrafficVolumesAndOnlineSecondsAreInTheirFields)
{
    bool wide = false;
    for (const auto& g : generate('F', 300)) {
        layout::TrafficView v(view(g));
        EXPECT_EQ(g.record.type, 1u);
        EXPECT_EQ(v.upStreamFlux(), g.facts.up);
        EXPECT_EQ(v.downStreamFlux(), g.facts.down);
        EXPECT_EQ(v.lineNo(), g.facts.lineNo);
        EXPECT_EQ(v.timeOfDay(), g.facts.time);
        // The upstream volume sits as 64 bits at offset 40, and at least one volume must exceed 32
        // bits.
        EXPECT_EQ(decodeU64(g.record.payload.data() + 40), g.facts.up);
        wide |= g.facts.up > 0xFFFFFFFFull || g.facts.down > 0xFFFFFFFFull;
    }
    EXPECT_TRUE(wide);
    std::set<uint32_t> types;
    for (const auto& g : generate('T', 300)) {
        layout::OnlineTimeView v(view(g));
        types.insert(g.record.type);
        EXPECT_EQ(decodeU32(g.record.payload.data() + 40), g.facts.seconds);
        EXPECT_EQ(decodeU32(g.record.payload.data() + 24), g.facts.servCrc);
        EXPECT_EQ(v.timeOfDay(), g.facts.time);
        // Type 6 online records are a fixed 56 bytes. Type 15 records are 60 bytes plus their
        // content.
        size_t expectedSize = g.record.type == 6 ? 56u : 60u + v.contentLength();
        EXPECT_EQ(g.record.payload.size(), expectedSize);
    }
    EXPECT_EQ(types, (std::set<uint32_t>{6, 15}));
}

TEST(RecordFactory, TextsHoldTheCharactersThatNeedEscapingAndCutCharacters)
{
    lsw::Rng rng(5);
    bool tab = false, newline = false, backslash = false, wide = false, cut = false, full = false;
    for (int i = 0; i < 500; ++i) {
        std::string t = lsw::randomFieldText(rng, 96);
        ASSERT_LE(t.size(), 96u);
        EXPECT_EQ(t.find('\0'), std::string::npos);
        tab |= t.find('\t') != std::string::npos;
        newline |= t.find('\n') != std::string::npos;
        backslash |= t.find('\\') != std::string::npos;
        // The three-byte sequence shows multi-byte characters are generated. cut looks for texts
        // ending inside one, and full for texts filling all 96 bytes.
        wide |= t.find("\xE4\xB8\xAD") != std::string::npos;
        cut |= !validUtf8End(t);
        full |= t.size() == 96;
    }
    EXPECT_TRUE(tab && newline && backslash && wide && cut && full);
}

TEST(RecordFactory, ContentLengthsVary)
{
    lsw::Rng rng(8);
    std::set<size_t> lengths;
    bool empty = false, nul = false;
    for (int i = 0; i < 300; ++i) {
        // Contents of up to 300 bytes must include empty ones, ones holding NUL, and more than 50
        // distinct lengths.
        std::string c = lsw::randomContent(rng, 300);
        lengths.insert(c.size());
        empty |= c.empty();
        nul |= c.find('\0') != std::string::npos;
    }
    EXPECT_TRUE(empty);
    EXPECT_TRUE(nul);
    EXPECT_GT(lengths.size(), 50u);
}

TEST(RecordFactory, EveryLogTypeGetsItsRecordTypes)
{
    const std::map<char, std::set<uint32_t>> expected = {{'A', {2, 7, 8, 9, 10}}, {'T', {6, 15}}, {'F', {1}},
                                                         {'Q', {14}}, {'W', {3}}, {'I', {4}}, {'S', {11}}};
    for (const auto& [letter, types] : expected) {
        std::set<uint32_t> seen;
        for (const auto& g : generate(letter, 100))
            seen.insert(g.record.type);
        EXPECT_EQ(seen, types) << letter;
    }
}

TEST(RecordFactory, ForeignRecordsOnRequest)
{
    lsw::Rng rng(3);
    std::set<uint32_t> foreign;
    for (int i = 0; i < 400; ++i) {
        // With RecordMix{0.25}, some W records get other types, none with a layout, and exactly
        // these five types appear.
        lsw::GeneratedRecord g = lsw::makeRecord('W', uint32_t(i), rng, lsw::RecordMix{0.25});
        if (g.record.type != 3) {
            foreign.insert(g.record.type);
            EXPECT_FALSE(layout::hasLayout(g.record.type));
        }
    }
    EXPECT_EQ(foreign, (std::set<uint32_t>{0, 5, 12, 13, 16}));
}

TEST(RecordFactory, FactsSurviveTheManifestColumns)
{
    for (char letter : std::string("AFTQW")) {
        for (const auto& g : generate(letter, 30)) {
            std::string line = lsw::formatFacts(g.facts);
            std::vector<std::string> fields;
            size_t start = 0;
            for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
                fields.push_back(line.substr(start, tab - start));
            fields.push_back(line.substr(start));
            lsw::RecordFacts back;
            ASSERT_TRUE(lsw::parseFacts(fields, 0, back));
            // The type is copied over before reformatting, so the comparison covers only what the
            // columns carry.
            back.type = g.facts.type;
            EXPECT_EQ(lsw::formatFacts(back), line);
            EXPECT_EQ(back.result, g.facts.result);
            EXPECT_EQ(back.up, g.facts.up);
            EXPECT_EQ(back.time, g.facts.time);
        }
    }
}
