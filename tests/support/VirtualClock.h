#pragma once
#include "base/Clock.h"

// A clock that only moves when someone sleeps or a fake device waits, so that a silent
// device's long timeouts run in microseconds and timings can be asserted exactly.
class VirtualClock : public Clock {
public:
    uint32_t NowMs() override { return now; }
    void SleepMs(uint32_t ms) override
    {
        now += ms;
        slept += ms;
    }
    void Advance(uint32_t ms) { now += ms; }

    uint32_t now = 1000;
    uint64_t slept = 0; // total of all SleepMs calls
};
