// The five-minute slot of a record's time-of-day text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "common/logstore/record_layout.h"
#include "condenser/summary/time_slot.h"

namespace {

struct SlotCase {
    const char* text;
    int slot;
};

TEST(TimeSlot, SlotOfTimeText)
{
    const SlotCase cases[] = {
        {"09:07:59", 109},
        {"24:00:00", 288},  // not a time of day, but the arithmetic is applied as it is
        {"23:59:59", 287},
        {"23:55:00", 287},
        {"00:04:59", 0},
        {"00:05:00", 1},
        {"00:00:00", 0},
        {"no digits", 0},
        {"", 0},
        {"12", 144},        // minutes missing: 0
        {"07::30:00", 90},  // a run of colons separates hours and minutes
        {"7:5", 85},
        {"-1:00:00", -12},
        {"10-30", 120},  // no colon: the minutes are not read
    };
    for (const SlotCase& c : cases)
        EXPECT_EQ(TimeSlot(c.text, strlen(c.text)), c.slot) << '"' << c.text << '"';
}

TEST(TimeSlot, ReadsNoFurtherThanTheGivenLength)
{
    // A time field that fills its record field without a terminating NUL.
    const std::string field = "09:07:59";
    std::string payload = field + "99";
    EXPECT_EQ(TimeSlot(payload.data(), field.size()), 109);
    EXPECT_EQ(TimeSlot(payload.data(), 4), 108);  // "09:0"
    EXPECT_EQ(TimeSlot(payload.data(), 2), 108);  // "09"
    EXPECT_EQ(TimeSlot(payload.data(), 0), 0);
}

// Fault caught: the time view of a payload too short for its time field is empty with a null
// pointer, and the slot copied from that null pointer (undefined behaviour, reported by the
// sanitizer build of the tests).
TEST(TimeSlot, EmptyTimeOfAShortRecordIsSlotZeroWithoutTouchingMemory)
{
    const unsigned char shortPayload[40] = {};
    layout::ActionView action(layout::PayloadView(shortPayload, sizeof shortPayload));
    layout::TrafficView traffic(layout::PayloadView(shortPayload, sizeof shortPayload));
    layout::OnlineTimeView online(layout::PayloadView(nullptr, 0));
    for (std::string_view time : {action.timeOfDay(), traffic.timeOfDay(), online.timeOfDay()}) {
        ASSERT_TRUE(time.empty());
        EXPECT_EQ(TimeSlot(time.data(), time.size()), 0);
    }
    EXPECT_EQ(TimeSlot(nullptr, 0), 0);
}

TEST(TimeSlot, LongTextIsScannedFromItsStart)
{
    std::string text = "13:20:00" + std::string(200, ' ') + "99:99";
    EXPECT_EQ(TimeSlot(text.data(), text.size()), 160);
}

}  // namespace
