// What every link gives the protocols, whatever it is built on.
#include <gtest/gtest.h>

#include <deque>

#include "base/Clock.h"
#include "link/SerialPort.h"
#include "support/VirtualClock.h"
#include "upload/Requests.h"

namespace {

// A link of the seven operations alone, with no device handle of its own: its reads take what the
// device queued, a one-byte read waiting at most 2 x timeout ms of the clock.
class ReadOnlyLink : public CSerialPort {
public:
    explicit ReadOnlyLink(VirtualClock& clock) : m_clock(clock) {}
    std::deque<uint8_t> queued;
    std::vector<uint8_t> written;
    int timeout = 0;

    int SetTimeouts(int ms) override
    {
        timeout = ms;
        return 1;
    }
    int GetTimeout() override { return timeout; }
    int Purge() override { return 1; }
    int Write(const uint8_t* data, int length) override
    {
        written.insert(written.end(), data, data + length);
        if (length == 1 && (data[0] & 0x0F) == 0x0A)
            queued.push_back(0xAB); // a handshake is answered
        return 1;
    }
    int Read(uint8_t* buffer, int length) override
    {
        int got = 0;
        while (got < length && !queued.empty()) {
            buffer[got++] = queued.front();
            queued.pop_front();
        }
        if (got < length)
            m_clock.SleepMs(static_cast<uint32_t>(2 * timeout));
        return got == length ? 1 : 0;
    }

private:
    VirtualClock& m_clock;
};

} // namespace

// A link that replaces only the seven operations still serves every reply wait: the wait falls
// back to its reads, on every platform.
TEST(LinkContract, ALinkWithoutAHandleWaitsThroughItsOwnReads)
{
    VirtualClock clock;
    ReadOnlyLink link(clock);
    link.SetTimeouts(1);
    link.queued = {0x42};
    uint8_t byte = 0;
    EXPECT_EQ(link.ReadByteWithin(&byte, 10), 1);
    EXPECT_EQ(byte, 0x42);
    EXPECT_EQ(link.GetTimeout(), 1); // the timeout in effect before

    byte = 0x5A;
    EXPECT_EQ(link.ReadByteWithin(&byte, 10), 0);
    EXPECT_EQ(byte, 0x5A);

    EXPECT_TRUE(request::HandshakeAttempt(link, clock, 0x1A));
    EXPECT_EQ(link.written, std::vector<uint8_t>{0x1A});
}

// The link object keeps the socket library only when version 2.2 was granted.
TEST(LinkContract, SocketLibraryOnlyAtVersionTwoPointTwo)
{
    EXPECT_TRUE(SocketVersionAccepted(0, 0x0202));
    EXPECT_FALSE(SocketVersionAccepted(0, 0x0101));  // started, but an older version
    EXPECT_FALSE(SocketVersionAccepted(0, 0x0002));  // 2.0
    EXPECT_FALSE(SocketVersionAccepted(10091, 0x0202)); // WSASYSNOTREADY
}
