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

// How the upload ended, as the last line under the bar: where it got to, the outcome and how long
// it took, without an estimate: "100 %, written in 0:31" or "50 %, failed after 0:11, 9 blocks
// resent". reading.leftMs is not used.
std::string OutcomeNote(bool success, const ProgressReading& reading);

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
// the bar whenever its text changes, just before the position it belongs to. The note changes at
// most every kNoteEveryMs, and then only with a new percent, so that the window draws it with the
// bar's own step instead of on its own (and at each new tenth of the range, which a terminal
// prints as a line). The loader's own return to the start of the
// range as a transfer ends is not passed on: Finish puts the last picture up, where the upload
// ended and how.
class UploadMeter : public Progress {
public:
    static constexpr uint32_t kNoteEveryMs = 1000;

    struct Work {
        const char* unit = "block";
        uint32_t lineUnitUs = 0;                  // LinePacketUs of one packet
        std::function<TransferCounts()> counts;   // what the transfer has sent so far
        std::function<int(int position)> unitsLeft; // packets still to send; unset: the rest of the range
        // A package run: which processor of how many this is ("2/3 PCU, "), put before every note,
        // and the packets of the processors still to come, counted in the time left.
        std::string prefix;
        int laterUnits = 0;
    };

    // Elapsed time counts from here.
    UploadMeter(Progress& bar, Clock& clock, Work work);

    void SetRange(int lower, int upper) override;
    void SetPos(int position) override;
    void Show(bool visible) override { m_bar.Show(visible); }
    void SetBusy(const std::string& step) override;

    // The upload has ended: the bar stays where it got to (full after a success) and the note
    // gives the outcome and its time.
    void Finish(bool success);

    const std::string& Note() const { return m_note; }

private:
    void Update(int position, bool counted, bool now);
    ProgressReading Reading(int position, bool counted, uint32_t nowMs) const;

    Progress& m_bar;
    Clock& m_clock;
    Work m_work;
    uint32_t m_startMs = 0;
    uint32_t m_transferStartMs = 0;
    int m_lower = 0;
    int m_upper = 100;
    int m_reached = 0; // highest position seen in this range
    int m_last = 0;    // the position last passed on to the bar
    bool m_ranged = false; // a transfer has set its range
    std::optional<uint32_t> m_noteAtMs; // when the note last changed
    int m_notePercent = -1;             // the percent the note last spoke of
    std::string m_note;
};
