/*
 * Simulates a serial device on a virtual clock. Write records each packet and passes it to the
 * responder, which queues replies through Reply; the two reads then hand the queued bytes out,
 * moving the clock to each byte's due time or to the end of the wait.
 */
#include "support/FakeDevice.h"

FakeDevice::FakeDevice(VirtualClock& clock) : m_clock(clock)
{
    for (int n = 1; n <= 20; ++n)
        presentPorts.insert("COM" + std::to_string(n));
}

void FakeDevice::Reply(const std::vector<uint8_t>& bytes, uint32_t delayMs)
{
    // All bytes of one reply share one due time, so they become available together and in order.
    uint32_t due = m_clock.NowMs() + delayMs;
    for (uint8_t b : bytes)
        m_rx.push_back({due, b});
}

int FakeDevice::Open(const std::string& portName, int baudRate, int readTimeoutMs)
{
    // A second Open fails without touching the last errno or the records.
    if (m_open)
        return 0;
    if (presentPorts.count(portName) == 0) {
        m_lastOpenErrno = refusal;
        return 0;
    }
    m_lastOpenErrno = 0;
    lineGone = false;
    m_open = true;
    baud = baudRate;
    opens.push_back(portName + "@" + std::to_string(baudRate));
    SetTimeouts(readTimeoutMs);
    return 1;
}

int FakeDevice::SetTimeouts(int readTimeoutMs)
{
    m_readTimeout = readTimeoutMs;
    // The timeout is stored even while the port is closed, but only an open port reports success.
    return m_open ? 1 : 0;
}

int FakeDevice::PurgeReceived()
{
    if (!m_open)
        return 0;
    ++receivePurges;
    // Only bytes already due are dropped, so replies scheduled for later survive the purge.
    while (!m_rx.empty() && m_rx.front().due <= m_clock.NowMs())
        m_rx.pop_front();
    return 1;
}

int FakeDevice::Purge()
{
    if (!m_open)
        return 0;
    ++purges;
    // Replies that have already arrived are discarded; later ones are still on their way.
    while (!m_rx.empty() && m_rx.front().due <= m_clock.NowMs())
        m_rx.pop_front();
    return 1;
}

int FakeDevice::Close()
{
    if (m_open)
        ++closes;
    m_open = false;
    // Closing discards every queued byte, including replies not yet due.
    m_rx.clear();
    return 1;
}

int FakeDevice::Write(const uint8_t* data, int length)
{
    if (!m_open || lineGone)
        return 0;
    std::vector<uint8_t> bytes(data, data + length);
    if (refuseWrite && refuseWrite(bytes))
        return 0;
    // The write is recorded before the responder runs, so the responder already finds it in
    // writes.
    writes.push_back({m_clock.NowMs(), bytes, baud});
    if (m_responder)
        m_responder(*this, bytes);
    return 1;
}

int FakeDevice::Read(uint8_t* buffer, int length)
{
    ++reads;
    if (!m_open) {
        ++failedReads;
        return 0;
    }
    // Example: a timeout of 5 ms and a length of 1 give 10 ms of waiting.
    const uint32_t wait = static_cast<uint32_t>(m_readTimeout * length + m_readTimeout);
    const uint32_t deadline = m_clock.NowMs() + wait;
    int got = 0;
    while (got < length && !m_rx.empty() && m_rx.front().due <= deadline) {
        if (m_rx.front().due > m_clock.NowMs())
            m_clock.now = m_rx.front().due;
        buffer[got++] = m_rx.front().byte;
        m_rx.pop_front();
    }
    if (got == length)
        return 1;
    // A short read fails, loses the bytes it took and leaves the clock at the deadline.
    m_clock.now = deadline;
    ++failedReads;
    return 0;
}

int FakeDevice::ReadByteWithin(uint8_t* byte, int waitMs)
{
    ++waits;
    if (!m_open) {
        ++failedWaits;
        return 0;
    }
    // A negative wait counts as zero, so only a byte that is already due can be taken.
    const int32_t wait = waitMs > 0 ? waitMs : 0;
    // Due times are compared as differences, so that a wait across the clock's wrap works.
    const int32_t untilDue = m_rx.empty() ? 0 : static_cast<int32_t>(m_rx.front().due - m_clock.NowMs());
    if (!m_rx.empty() && untilDue <= wait) {
        // Example: with now at 100, due at 130 and a wait of 50, untilDue is 30 and the clock
        // jumps to 130.
        if (untilDue > 0)
            m_clock.now = m_rx.front().due;
        *byte = m_rx.front().byte;
        m_rx.pop_front();
        return 1;
    }
    m_clock.now += static_cast<uint32_t>(wait);
    ++failedWaits;
    return 0;
}

std::vector<uint8_t> FakeDevice::AllWritten() const
{
    std::vector<uint8_t> all;
    for (const auto& w : writes)
        all.insert(all.end(), w.bytes.begin(), w.bytes.end());
    return all;
}
