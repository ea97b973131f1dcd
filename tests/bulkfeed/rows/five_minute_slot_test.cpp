// The loader's five-minute slot: all three numbers must be read, else the slot is 0.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "bulkfeed/rows/five_minute_slot.h"
#include "common/logstore/record_layout.h"

namespace {

struct SlotCase {
    std::string text;
    int slot;
};

TEST(FiveMinuteSlot, SlotOfTimeText)
{
    const SlotCase cases[] = {
        {"00:00:00", 0},   {"00:04:59", 0},  {"00:05:00", 1},  {"09:07:59", 109}, {"23:55:00", 287},
        {"23:59:59", 287}, {"12:30", 0},     {"12", 0},        {"", 0},           {"ab:cd:ef", 0},
        {"7:5:3", 85},     {"13:27:44 and more", 161},         {"123:00:00", 0},  // a third digit breaks the format
        {std::string("09:07:59\0", 9), 109},
        {"09:07:5", 109},  {"09:07:", 0},    {"09:07:x", 0},   {"09:07:-1", 109}, {" 9:07:59", 109},
        {"09:07:\t5", 109}, {"+9:-7:00", 106}, {"-0:05:00", 1},
    };
    for (const SlotCase& c : cases)
        EXPECT_EQ(FiveMinuteSlot(c.text), c.slot) << '"' << c.text << '"';
}

TEST(FiveMinuteSlot, ReadsOnlyTheGivenBytes)
{
    const std::string payload = "10:2" "0:00";
    EXPECT_EQ(FiveMinuteSlot(std::string_view(payload).substr(0, 4)), 0);
    EXPECT_EQ(FiveMinuteSlot(std::string(200, ' ') + "10:20:00"), 0);  // beyond the scanned start
}

// Fault caught: the time view of a payload too short for its time field is empty with a null
// pointer, and the slot copied from that null pointer (undefined behaviour, reported by the
// sanitizer build of the tests).
TEST(FiveMinuteSlot, EmptyTimeOfAShortRecordIsSlotZeroWithoutTouchingMemory)
{
    const unsigned char shortPayload[20] = {};
    layout::TrafficView traffic(layout::PayloadView(shortPayload, sizeof shortPayload));
    layout::RecordQView q(layout::PayloadView(nullptr, 0));
    for (std::string_view time : {traffic.timeOfDay(), q.timeOfDay(), std::string_view()}) {
        ASSERT_TRUE(time.empty());
        EXPECT_EQ(FiveMinuteSlot(time), 0);
    }
}

}  // namespace
