#pragma once
#include <cstdint>

// Millisecond clock behind every sleep and every elapsed-time bound of the protocols.
// The real one is a steady clock; tests use a virtual clock so that long waits run at once.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; wraps around modulo 2^32.
    virtual uint32_t NowMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
};

// Elapsed milliseconds between two readings, correct across one wrap of the counter.
inline uint32_t ElapsedMs(uint32_t start, uint32_t now) { return now - start; }

class SteadyClock : public Clock {
public:
    uint32_t NowMs() override;
    void SleepMs(uint32_t ms) override;
};

// The process-wide steady clock.
Clock& SystemClock();

// On Windows, runs the system timer at 1 ms from the first call to the end of the program, so
// that short sleeps and 1 ms serial timeouts are not stretched to the default tick (about
// 15.6 ms). Nothing elsewhere.
void HoldFineTimerResolution();
