#pragma once
// GetOrigTime for a stream of event times: the local time of an hour is looked up once a second
// time falls into it, and the times within that hour are counted on from it. Its texts are those of
// GetOrigTime for every time, across offset changes too: an hour whose offset changes inside it,
// and a time whose day ends inside its hour, are converted one by one.
//
// The zone is read when an hour is first looked up: a holder outlives no change of TZ.
#include <cstdint>

#include "bulkfeed/rows/orig_time.h"

class COrigTimeCache {
public:
    // As GetOrigTime.
    int Get(uint32_t when, char* timeText, char* dayText);

private:
    void LookUpHour(uint32_t hourStart);

    bool m_hasCandidate = false;  // m_candidateHour had one time converted alone
    uint32_t m_candidateHour = 0;
    bool m_looked = false;     // m_hourStart was looked up
    bool m_steady = false;     // the hour's local time runs on with the clock
    uint32_t m_hourStart = 0;
    uint32_t m_startSecondOfDay = 0;
    char m_dayText[kOrigTimeSize] = {};
};
