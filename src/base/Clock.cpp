/*
 * Provides the steady millisecond clock and, on Windows, keeps the system timer at 1 ms for the
 * rest of the program.
 */
#include "base/Clock.h"

#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <timeapi.h>

void HoldFineTimerResolution()
{
    struct FineTimer {
        FineTimer() { ::timeBeginPeriod(1); }
        ~FineTimer() { ::timeEndPeriod(1); }
    };
    static FineTimer timer;
}
#else
void HoldFineTimerResolution() {}
#endif

uint32_t SteadyClock::NowMs()
{
    using namespace std::chrono;
    // Truncated to 32 bits, so readings wrap about every 49.7 days; ElapsedMs subtracts modulo
    // 2^32.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SteadyClock::SleepMs(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Clock& SystemClock()
{
    // Runs on every call, but its static object sets the timer only once.
    HoldFineTimerResolution();
    static SteadyClock clock;
    return clock;
}
