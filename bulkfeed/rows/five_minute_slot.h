#pragma once
// The five-minute slot that the loader writes beside the time text of F and Q rows.
//
// The summary builder has a slot of its own (condenser/summary/time_slot.h) with a different
// rule: it reads hours and minutes only and takes a missing number as 0, so "12" is slot 144
// there. Here all three two-digit numbers of "%02d:%02d:%02d" must be read, else the slot is 0.
// Rows already loaded carry this rule, so the two stay apart.
#include <string_view>

// (hours * 60 + minutes) / 5 when the text starts with three numbers read as "%02d:%02d:%02d";
// otherwise 0. So 00:00:00 is slot 0 and 23:59:59 slot 287.
int FiveMinuteSlot(std::string_view timeText);
