/*
 * Turns an upload's progress into the note under the bar. Free helpers format clock text, the
 * running note and the closing note, and estimate the time left from the line time or the
 * transfer's measured mean per packet. UploadMeter sits as a Progress between the transfer and the
 * window's bar: SetRange restarts the transfer clock and writes a note at once, SetPos passes
 * positions on but limits how often the note changes, and Finish writes the outcome. Reading
 * gathers percent, elapsed time, packets resent and the estimate for both notes.
 */
#include "console/UploadMeter.h"

#include <algorithm>

#include "base/Clock.h"
#include "base/Format.h"

// Seconds are truncated and hours appear only from 3600 s on: 59999 ms gives "0:59", 3723000 ms
// gives "1:02:03".
std::string ClockText(uint32_t ms)
{
    const uint32_t seconds = ms / 1000;
    if (seconds >= 3600)
        return Format("%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return Format("%u:%02u", seconds / 60, seconds % 60);
}

namespace {

std::string ResentPart(const ProgressReading& r)
{
    if (r.resent <= 0)
        return {};
    return Format(", %d %s%s resent", r.resent, r.unit, r.resent == 1 ? "" : "s");
}

} // namespace

std::string ProgressNote(const ProgressReading& r)
{
    std::string note = Format("%d %%, %s elapsed", r.percent, ClockText(r.elapsedMs).c_str());
    if (r.leftMs)
        note += ", about " + ClockText(*r.leftMs) + " left";
    return note + ResentPart(r);
}

std::string OutcomeNote(bool success, const ProgressReading& r)
{
    return Format("%d %%, %s %s", r.percent, success ? "written in" : "failed after", ClockText(r.elapsedMs).c_str()) +
           ResentPart(r);
}

uint32_t LinePacketUs(int packetBytes, int baud)
{
    constexpr uint64_t kBitsPerByte = 11;
    if (baud <= 0 || packetBytes < 0)
        return 0;
    // The +1 counts the one-byte answer, and 11 bits go per byte: 100 bytes at 57600 baud give
    // 101*11*1000000/57600 = 19288 us.
    return static_cast<uint32_t>((static_cast<uint64_t>(packetBytes) + 1) * kBitsPerByte * 1000000u /
                                 static_cast<uint64_t>(baud));
}

uint32_t EstimateLeftMs(int unitsLeft, uint32_t lineUnitUs, uint32_t transferElapsedMs, int packetsSent)
{
    if (unitsLeft <= 0)
        return 0;
    uint64_t unitUs = lineUnitUs;
    // The measured mean wins when it is longer: 20 packets in 1000 ms give 50000 us per packet,
    // above a 19288 us line time.
    if (packetsSent > 0)
        unitUs = std::max<uint64_t>(unitUs, static_cast<uint64_t>(transferElapsedMs) * 1000u /
                                                static_cast<uint64_t>(packetsSent));
    // Rounds up to whole milliseconds: 3 units at 19288 us make 57864 us, so 58 ms.
    const uint64_t ms = (static_cast<uint64_t>(unitsLeft) * unitUs + 999) / 1000;
    return static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX));
}

UploadMeter::UploadMeter(Progress& bar, Clock& clock, Work work)
    : m_bar(bar), m_clock(clock), m_work(std::move(work)), m_startMs(clock.NowMs()), m_transferStartMs(m_startMs)
{
}

void UploadMeter::SetRange(int lower, int upper)
{
    m_lower = lower;
    m_upper = upper;
    m_reached = lower;
    m_last = lower;
    m_ranged = true;
    // The estimate's mean counts from here, so the time spent finding the bootloader before the
    // range does not slow it.
    m_transferStartMs = m_clock.NowMs();
    m_bar.SetRange(lower, upper);
    Update(lower, false, true);
}

void UploadMeter::SetPos(int position)
{
    // Back at the start after some progress: the transfer has ended and puts its position back.
    // The bar and its note keep what the transfer reached.
    if (position <= m_lower && m_reached > m_lower)
        return;
    Update(position, true, false);
    // The highest position is kept so that the transfer's later return to the lower bound is
    // recognised and ignored.
    m_reached = std::max(m_reached, position);
    m_last = position;
    m_bar.SetPos(position);
}

void UploadMeter::SetBusy(const std::string& step)
{
    m_note = m_work.prefix + step;
    m_noteAtMs = m_clock.NowMs();
    m_bar.SetBusy(m_note);
}

void UploadMeter::Finish(bool success)
{
    // A range of this upload's own: before it, nothing was sent (the counts are an earlier one's).
    const int position = !m_ranged ? m_lower : success ? m_upper : m_last;
    ProgressReading reading = Reading(position, m_ranged, m_clock.NowMs());
    m_note = m_work.prefix + OutcomeNote(success, reading);
    m_bar.SetEnd(position, m_note);
}

ProgressReading UploadMeter::Reading(int position, bool counted, uint32_t nowMs) const
{
    const int span = m_upper - m_lower;
    const int at = std::clamp(position, m_lower, std::max(m_lower, m_upper));
    ProgressReading reading;
    reading.unit = m_work.unit;
    // Truncates: a range of 0 to 300 at position 150 gives 50.
    reading.percent = span > 0 ? static_cast<int>(static_cast<long long>(at - m_lower) * 100 / span) : 0;
    reading.elapsedMs = ElapsedMs(m_startMs, nowMs);
    // As a range is set the transfer has not sent anything yet (its counts still hold the last one's).
    const TransferCounts counts = counted && m_work.counts ? m_work.counts() : TransferCounts{};
    reading.resent = counts.resent;
    // A unitsLeft function, as for library pages, replaces the rest of the range; the processors
    // still to come in a package are always added.
    const int left = (m_work.unitsLeft ? m_work.unitsLeft(at) : m_upper - at) + m_work.laterUnits;
    if (left > 0)
        reading.leftMs = EstimateLeftMs(left, m_work.lineUnitUs, ElapsedMs(m_transferStartMs, nowMs), counts.sent);
    return reading;
}

void UploadMeter::Update(int position, bool counted, bool now)
{
    // Without a positive span there is no percent to speak of, so no note is written.
    if (m_upper - m_lower <= 0)
        return;
    const uint32_t nowMs = m_clock.NowMs();
    const ProgressReading reading = Reading(position, counted, nowMs);
    const bool newPercent = reading.percent != m_notePercent;
    const bool newTenth = reading.percent / 10 != m_notePercent / 10;
    const bool due = !m_noteAtMs || ElapsedMs(*m_noteAtMs, nowMs) >= kNoteEveryMs;
    // A note goes out when forced by SetRange, at a new tens digit, or at a new percent once a
    // second has passed: 42 to 43 within the second is held back, 49 to 50 is written.
    if (!now && !newTenth && !(due && newPercent))
        return;
    std::string note = m_work.prefix + ProgressNote(reading);
    if (note == m_note)
        return;
    m_note = std::move(note);
    m_noteAtMs = nowMs;
    m_notePercent = reading.percent;
    m_bar.SetNote(m_note);
}
