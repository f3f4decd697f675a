#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/Progress.h"
#include "base/TransferCounts.h"

class Clock;

// How far an upload is, as both front ends show it beside the bar.
struct ProgressReading {
    int percent = 0;
    uint32_t elapsedMs = 0;         // since the upload began
    std::optional<uint32_t> leftMs; // the estimate of the time left; none once nothing is left
    int resent = 0;                 // packets sent again so far
    const char* unit = "block";     // what a packet carries: "block" or "page"
};

// "42 %, 0:12 elapsed, about 0:17 left, 3 blocks resent" (the resent part only when there are any).
std::string ProgressNote(const ProgressReading& reading);

// "0:07", "12:30", "1:02:03".
std::string ClockText(uint32_t ms);

// Microseconds a packet of `packetBytes` and its one-byte answer take on the line at `baud`: a
// start bit, 8 data bits and 2 stop bits per byte.
uint32_t LinePacketUs(int packetBytes, int baud);

// The time left for `unitsLeft` packets: each takes its line time, or the mean time per packet of
// this transfer so far when that is longer (pauses, the device's own time, packets sent again).
uint32_t EstimateLeftMs(int unitsLeft, uint32_t lineUnitUs, uint32_t transferElapsedMs, int packetsSent);

// The bar of the upload window as the transfer drives it: passes range and positions on to the
// window's bar and adds the note (percent, elapsed time, estimate, packets sent again), handed to
// the bar whenever its text changes, just before the position it belongs to.
class UploadMeter : public Progress {
public:
    struct Work {
        const char* unit = "block";
        uint32_t lineUnitUs = 0;                  // LinePacketUs of one packet
        std::function<TransferCounts()> counts;   // what the transfer has sent so far
        std::function<int(int position)> unitsLeft; // packets still to send; unset: the rest of the range
    };

    // Elapsed time counts from here.
    UploadMeter(Progress& bar, Clock& clock, Work work);

    void SetRange(int lower, int upper) override;
    void SetPos(int position) override;
    void Show(bool visible) override { m_bar.Show(visible); }

    const std::string& Note() const { return m_note; }

private:
    void Update(int position, bool counted);

    Progress& m_bar;
    Clock& m_clock;
    Work m_work;
    uint32_t m_startMs = 0;
    uint32_t m_transferStartMs = 0;
    int m_lower = 0;
    int m_upper = 100;
    int m_reached = 0; // highest position seen in this range
    std::string m_note;
};
