#pragma once
// Who does what, and when, in generated records: the values the summary builder groups records
// by (user, group, host, service, application, time of day and the kind's own fields). A profile
// draws them for one record stream, the records of one device, day and log type in the order
// they are written; the rest of each payload stays the record factory's.
//
// Profiles:
//   basic       the record factory's own draws: a dozen users, a handful of groups, hosts,
//               services and applications, each record at its own random time of the day.
//               Records seldom share the keys of the summaries.
//   realistic   a device's day as a gateway sees it. 400 users per device in 12 groups; each
//               user works at its own host (9 records in 10) or at one of 16 shared ones
//               (terminal servers, proxies); 60 services and up to 6 applications per service,
//               both of Zipf-like popularity (the web service that feeds the per-application
//               summary first, the untimed one third), users of Zipf-like activity. Records come
//               from sessions, one user at one service and application with one set of policy
//               fields, 24 under way at a time; a session lasts 1 to 200 records (25 on
//               average). The stream runs through the day in time order, four fifths of it
//               between 08:00 and 18:00, so a session's records lie seconds to minutes apart.
//               Results: 3 in 75 of 100 records, 2 in 18, 4 in 2, others in 5; volumes of 100
//               bytes to 10 MB, now and then beyond 4 GiB; online time 1 to 300 seconds.
//   unique      every record of the store has a user of its own (a bijection of a running
//               count), so no two records share a key in any summary table: the worst case
//               for adding records up. The other values are those of basic.
#include <cstdint>
#include <memory>
#include <string>

#include "tools/logstore_writer/rng.h"

namespace lsw {

struct RecordFacts;

enum class Profile { Basic, Realistic, Unique };

// "basic", "realistic", "unique".
const char* profileName(Profile profile);
bool parseProfile(const std::string& name, Profile& profile);

// The stream a profile draws for.
struct StreamInfo {
    uint32_t deviceWord = 0;        // the device (second header word): its population
    int day = 0;                    // yyyymmdd
    char logType = 0;               // A, F or T
    uint64_t expectedRecords = 0;   // records the stream will hold: its pace through the day
};

class RecordProfile {
public:
    virtual ~RecordProfile() = default;
    // The values of the next record of the stream: identity, time and the kind's own fields
    // (action: private type, result, index1, index3, index4; traffic: line, volumes; online
    // time: seconds). The flags of facts (hasIdentity, isAction, ...) are set by the factory.
    virtual void action(Rng& rng, RecordFacts& facts) = 0;
    virtual void traffic(Rng& rng, RecordFacts& facts) = 0;
    virtual void online(Rng& rng, RecordFacts& facts) = 0;
};

// The profile of one stream; null for basic (the factory's own draws). uniqueCounter is shared
// by all streams of a store: the unique profile numbers its users with it.
std::unique_ptr<RecordProfile> makeProfile(Profile profile, const StreamInfo& stream, uint64_t& uniqueCounter);

}  // namespace lsw
