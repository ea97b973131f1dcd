/*
 * Draws the grouping values of generated records (identity, time and per-kind fields) for one
 * stream, behind the RecordProfile interface. RealisticProfile keeps 24 sessions under way and a
 * clock that runs through the day. Each call advances one session and the clock, so values depend
 * on the order of calls within a stream. UniqueProfile numbers users from a counter shared by all
 * streams of a store. makeProfile returns null for basic, leaving the factory's own draws in use.
 */
#include "tools/logstore_writer/record_profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "tools/logstore_writer/record_factory.h"

namespace lsw {

namespace {

// A bijection of 32-bit words: distinct inputs give distinct, well spread outputs.
uint32_t mix32(uint32_t x)
{
    // Each xor-shift-right and each multiplication by an odd constant is invertible modulo 2^32,
    // so the whole function is a bijection.
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// This takes the top 53 bits scaled by 2^-53, giving a value in [0, 1) the same way Rng::chance
// does.
double uniform(Rng& rng) { return double(rng.next() >> 11) * 0x1.0p-53; }

// Ranks 0..n-1 drawn with weights 1 / (rank + 1)^s.
class Zipf {
public:
    Zipf(uint32_t n, double s)
    {
        double sum = 0;
        for (uint32_t r = 0; r < n; ++r)
            m_cumulative.push_back(sum += 1.0 / std::pow(r + 1.0, s));
        for (double& c : m_cumulative)
            c /= sum;
    }
    uint32_t draw(Rng& rng) const
    {
        auto at = std::upper_bound(m_cumulative.begin(), m_cumulative.end(), uniform(rng));
        // upper_bound finds the first cumulative value above u, so u=0.6 gives rank 1. The min
        // keeps the rank in range if rounding left the last cumulative value just below u.
        return uint32_t(std::min<size_t>(size_t(at - m_cumulative.begin()), m_cumulative.size() - 1));
    }

private:
    std::vector<double> m_cumulative;
};

constexpr uint32_t kUsers = 400;
constexpr uint32_t kGroups = 12;
constexpr uint32_t kSharedHosts = 16;
constexpr uint32_t kServices = 60;
constexpr uint32_t kAppsPerService = 6;
constexpr uint32_t kSessionsUnderWay = 24;
constexpr double kMeanSessionLength = 25;
constexpr uint32_t kLongestSession = 200;
constexpr double kOfficeShare = 0.8;  // of the records, between 08:00 and 18:00
constexpr double kOfficeStart = 8 * 3600, kOfficeEnd = 18 * 3600;

class RealisticProfile : public RecordProfile {
public:
    explicit RealisticProfile(const StreamInfo& stream)
        : m_device(stream.deviceWord), m_users(kUsers, 0.8), m_services(kServices, 1.1), m_apps(kAppsPerService, 1.2),
          m_categories(30, 1.0)
    {
        // Clamping to at least 1 avoids dividing by zero. With 1000 records, office gaps average
        // 36000/800 = 45 s and other gaps 50400/200 = 252 s, so about 114 records fall before
        // 08:00, 800 in office hours and 86 after.
        const double records = double(std::max<uint64_t>(stream.expectedRecords, 1));
        m_officeGap = (kOfficeEnd - kOfficeStart) / (kOfficeShare * records);
        m_otherGap = (86400 - (kOfficeEnd - kOfficeStart)) / ((1 - kOfficeShare) * records);
    }

    void action(Rng& rng, RecordFacts& f) override
    {
        const Session& s = next(rng, f);
        f.privateType = s.privateType;
        const uint32_t r = rng.below(100);
        const int32_t others[] = {0, 1, 5, 7};
        // This gives 3 in 75 of 100 records, 2 in 18, 4 in 2 and one of the four others in 5.
        f.result = r < 75 ? 3 : r < 93 ? 2 : r < 95 ? 4 : others[rng.below(4)];
        f.index1 = s.index1;
        f.index3 = s.index3;
        f.index4 = s.index4;
    }

    void traffic(Rng& rng, RecordFacts& f) override
    {
        const Session& s = next(rng, f);
        f.lineNo = s.lineNo;
        f.up = volume(rng);
        f.down = volume(rng);
    }

    void online(Rng& rng, RecordFacts& f) override
    {
        // Online records use the session only for identity and time.
        next(rng, f);
        f.seconds = rng.between(1, 300);
    }

private:
    struct Session {
        uint32_t user = 0, group = 0, host = 0, serv = 0, app = 0;
        uint32_t privateType = 0, index1 = 0, index3 = 0, index4 = 0, lineNo = 0;
        uint32_t left = 0;  // records still to come
    };

    // The next record's session (a new one when the one drawn is over) and its time.
    const Session& next(Rng& rng, RecordFacts& f)
    {
        // The sessions are default-built with left 0, so each slot starts a new session on first
        // use. Since the vector is resized only while empty, the returned reference stays valid.
        if (m_sessions.empty())
            m_sessions.resize(kSessionsUnderWay);
        Session& s = m_sessions[rng.below(kSessionsUnderWay)];
        if (s.left == 0)
            s = newSession(rng);
        --s.left;
        f.userCrc = s.user;
        f.groupCrc = s.group;
        f.hostIp = s.host;
        f.servCrc = s.serv;
        f.appCrc = s.app;
        // The time is taken before the clock moves, and the step is 0.5 to 1.5 times the mean gap
        // of the clock's current period.
        f.time = timeText();
        const bool office = m_clock >= kOfficeStart && m_clock < kOfficeEnd;
        m_clock += (office ? m_officeGap : m_otherGap) * (0.5 + uniform(rng));
        return s;
    }

    Session newSession(Rng& rng)
    {
        Session s;
        const uint32_t user = m_users.draw(rng);
        // Distinct user ranks of one device map to distinct checksums through the bijection. group
        // depends only on user % 12, so a user keeps one group across sessions.
        s.user = mix32(m_device * 1000003u + user + 1);
        s.group = mix32(0x47520000u + m_device * 64 + user % kGroups);
        // Own hosts carry the device's low byte at bits 16-23 and user+2 in the low bits. Shared
        // hosts are 16 consecutive values.
        s.host = rng.chance(0.9) ? 0x0A000000u | ((m_device & 0xFF) << 16) | (user + 2)
                                 : 0xC0A86400u + rng.below(kSharedHosts);
        const uint32_t service = m_services.draw(rng);
        // Rank 0 (the most popular) is the counted-per-app service and rank 2 the untimed one. The
        // app mixes the service in, so one app rank gives different apps under different services.
        s.serv = service == 0 ? kServCrcCountedPerApp : service == 2 ? kServCrcNotTimed : mix32(0x53560000u + service);
        s.app = mix32(s.serv ^ (0x41500000u + m_apps.draw(rng)));
        s.privateType = rng.chance(0.9) ? 0 : 1 + rng.below(3);
        // index1 is 1..30, from 30 Zipf categories, in 90% of counted-per-app sessions and 0
        // otherwise.
        s.index1 = s.serv == kServCrcCountedPerApp && rng.chance(0.9) ? 1 + m_categories.draw(rng) : 0;
        s.index3 = rng.chance(0.7) ? 0 : 1 + rng.below(5);
        s.index4 = rng.chance(0.7) ? 0 : 1 + rng.below(5);
        const uint32_t r = rng.below(100);
        s.lineNo = r < 80 ? 0 : r < 95 ? 1 : 2 + rng.below(2);
        // The length is exponential via the inverse CDF. 1-u lies in (0, 1], so the log stays
        // finite. For example, u=0.5 gives 1 + floor(0.693*24) = 17 records, and lengths are
        // capped at 200.
        const double length = 1 + std::floor(-std::log(1 - uniform(rng)) * (kMeanSessionLength - 1));
        s.left = uint32_t(std::min<double>(length, kLongestSession));
        return s;
    }

    std::string timeText() const
    {
        // The clamp holds the text at 23:59:59 once the clock passes the end of the day.
        const int t = std::min(int(m_clock), 86399);
        char text[16];
        snprintf(text, sizeof text, "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
        return text;
    }

    static uint64_t volume(Rng& rng)
    {
        if (rng.chance(0.01))
            return (uint64_t(1) << 32) + rng.below(1000000000);
        // Volumes are log-uniform between 100 and 1e7, so u=0.5 gives about 31622.
        return uint64_t(std::exp(std::log(100.0) + uniform(rng) * (std::log(1e7) - std::log(100.0))));
    }

    uint32_t m_device;
    Zipf m_users, m_services, m_apps, m_categories;
    std::vector<Session> m_sessions;
    double m_clock = 0;  // seconds into the day
    double m_officeGap = 1, m_otherGap = 1;
};

class UniqueProfile : public RecordProfile {
public:
    // The counter is held by reference and must outlive the profile.
    explicit UniqueProfile(uint64_t& counter) : m_counter(counter) {}

    void action(Rng& rng, RecordFacts& f) override
    {
        drawActionFacts(rng, f);
        // Only the user is replaced. The other values come from drawActionFacts, drawTrafficFacts
        // and drawOnlineFacts.
        f.userCrc = nextUser();
    }
    void traffic(Rng& rng, RecordFacts& f) override
    {
        drawTrafficFacts(rng, f);
        f.userCrc = nextUser();
    }
    void online(Rng& rng, RecordFacts& f) override
    {
        drawOnlineFacts(rng, f);
        f.userCrc = nextUser();
    }

private:
    // Pre-increment makes the first user mix32(1). Users stay distinct for up to 2^32 records of
    // the store.
    uint32_t nextUser() { return mix32(uint32_t(++m_counter)); }

    uint64_t& m_counter;
};

}  // namespace

const char* profileName(Profile profile)
{
    switch (profile) {
    case Profile::Basic: return "basic";
    case Profile::Realistic: return "realistic";
    case Profile::Unique: return "unique";
    }
    // Values outside the enum fall back to "basic".
    return "basic";
}

bool parseProfile(const std::string& name, Profile& profile)
{
    for (Profile p : {Profile::Basic, Profile::Realistic, Profile::Unique})
        if (name == profileName(p)) {
            profile = p;
            return true;
        }
    // On an unknown name the profile is left unchanged.
    return false;
}

std::unique_ptr<RecordProfile> makeProfile(Profile profile, const StreamInfo& stream, uint64_t& uniqueCounter)
{
    switch (profile) {
    case Profile::Realistic: return std::make_unique<RealisticProfile>(stream);
    case Profile::Unique: return std::make_unique<UniqueProfile>(uniqueCounter);
    case Profile::Basic: break;
    }
    // Basic has no profile object. A null result tells the caller to use the record factory's own
    // draws.
    return nullptr;
}

}  // namespace lsw
