// The POSIX serial link against a real pseudo-terminal: the tool holds the terminal side
// (pinned as a COM number through SKYMONT_PORTS), the test plays the device on the master side.
#include "link/SerialPort.h"

#include <gtest/gtest.h>

#include <system_error>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/Pty.h"
#include "support/ScratchFolder.h"

namespace {

int64_t NowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
int64_t NowMs() { return NowUs() / 1000; }

// How long a call took: on the wall clock, and in this process's CPU time (a wait that spins
// burns its whole time on the CPU).
struct Took {
    int64_t wallMs = 0;
    double cpuMs = 0;
};
template <typename Call>
Took Timed(Call&& call)
{
    const std::clock_t cpuStart = std::clock();
    const int64_t start = NowMs();
    call();
    return {NowMs() - start, 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC};
}

// Sets SKYMONT_PORTS for one test and puts the previous value back.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(pty.path.empty()) << "no pseudo-terminal";
        if (const char* old = std::getenv("SKYMONT_PORTS"))
            saved = old, hadSaved = true;
        Pin("COM17=" + pty.path);
    }
    void TearDown() override
    {
        if (hadSaved)
            ::setenv("SKYMONT_PORTS", saved.c_str(), 1);
        else
            ::unsetenv("SKYMONT_PORTS");
    }
    static void Pin(const std::string& pins) { ::setenv("SKYMONT_PORTS", pins.c_str(), 1); }

    Pty pty;
    CSerialPortPellor port;
    std::string saved;
    bool hadSaved = false;
};

TEST_F(LinkTest, OpenSetsRawLineTwoStopBitsNoFlowControl)
{
    ASSERT_TRUE(port.Open("COM17", 57600, 1));
    EXPECT_EQ(port.GetTimeout(), 1);
    const termios tio = pty.Settings();
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(tio.c_cflag & CSTOPB);
    EXPECT_FALSE(tio.c_cflag & PARENB);
    EXPECT_FALSE(tio.c_cflag & CRTSCTS);
    EXPECT_TRUE(tio.c_cflag & CREAD);
    EXPECT_TRUE(tio.c_cflag & CLOCAL);
    EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | INPCK));
    EXPECT_FALSE(tio.c_oflag & OPOST);
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_EQ(::cfgetispeed(&tio), static_cast<speed_t>(B57600));
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B57600));

    ASSERT_TRUE(port.SetTimeouts(25));
    EXPECT_EQ(port.GetTimeout(), 25);
}

TEST_F(LinkTest, BytesTravelBothWaysUnchanged)
{
    ASSERT_TRUE(port.Open("COM17", 57600, 1));
    // Bytes a cooked terminal would alter: CR, LF, XON/XOFF, DEL, interrupt, EOF, NUL.
    const std::vector<uint8_t> sent = {'S', '*', '*', '*', '{', 'T', 'X', ' ', '9', '}', 'z', 0x00,
                                       0x0D, 0x0A, 0x11, 0x13, 0x7F, 0x03, 0x04, 0xFF};
    ASSERT_TRUE(port.Write(sent.data(), static_cast<int>(sent.size())));
    EXPECT_EQ(pty.Receive(), sent);

    std::vector<uint8_t> reply(260);
    for (size_t i = 0; i < reply.size(); ++i)
        reply[i] = static_cast<uint8_t>(i * 7);
    pty.Send(reply);
    std::vector<uint8_t> got(reply.size());
    ASSERT_TRUE(port.SetTimeouts(20));
    EXPECT_TRUE(port.Read(got.data(), static_cast<int>(got.size())));
    EXPECT_EQ(got, reply);
}

TEST_F(LinkTest, SilentDeviceOneByteReadTimesOutInMillisecondsAndKeepsCallersByte)
{
    ASSERT_TRUE(port.Open("COM17", 57600, 1));
    // Several reads, judged by the median, so that one scheduling hiccup does not decide.
    std::vector<int64_t> elapsed;
    for (int i = 0; i < 5; ++i) {
        uint8_t byte = 0x5A;
        const int64_t start = NowUs();
        EXPECT_FALSE(port.Read(&byte, 1));
        elapsed.push_back(NowUs() - start);
        EXPECT_EQ(byte, 0x5A);
    }
    std::sort(elapsed.begin(), elapsed.end());
    EXPECT_GE(elapsed.front(), 1000);
    EXPECT_LT(elapsed[2], 20000); // far from the 100 ms steps of a tenth-second timer
}

TEST_F(LinkTest, ReplyArrivingDuringTheWaitIsRead)
{
    ASSERT_TRUE(port.Open("COM17", 57600, 50));
    std::thread device([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pty.Send({0xE0});
    });
    uint8_t byte = 0x00;
    const int64_t start = NowMs();
    EXPECT_TRUE(port.Read(&byte, 1));
    const int64_t elapsed = NowMs() - start;
    device.join();
    EXPECT_EQ(byte, 0xE0);
    EXPECT_LT(elapsed, 90); // returned on arrival, not at the end of the 100 ms wait
}

TEST_F(LinkTest, ShortReadFillsOnlyTheBytesThatArrived)
{
    ASSERT_TRUE(port.Open("COM17", 57600, 1));
    pty.Send({0xAB, 0xBB});
    uint8_t buffer[4] = {1, 2, 3, 4};
    EXPECT_FALSE(port.Read(buffer, 4));
    EXPECT_EQ(buffer[0], 0xAB);
    EXPECT_EQ(buffer[1], 0xBB);
    EXPECT_EQ(buffer[2], 3);
    EXPECT_EQ(buffer[3], 4);
}

TEST_F(LinkTest, OpenTwiceFailsAndKeepsFirstOpening)
{
    ASSERT_TRUE(port.Open("COM17", 57600, 1));
    EXPECT_FALSE(port.Open("COM17", 9600, 5));
    EXPECT_EQ(port.GetTimeout(), 1);
    const termios tio = pty.Settings();
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B57600));
    CSerialPort other; // another user of the same device is refused while it is open
    EXPECT_FALSE(other.Open("COM17", 57600, 1));
    EXPECT_EQ(other.LastOpenErrno(), EBUSY);
    EXPECT_TRUE(port.Purge());
    const uint8_t byte = 0xE0;
    EXPECT_TRUE(port.Write(&byte, 1));
    EXPECT_EQ(pty.Receive(), std::vector<uint8_t>{0xE0});

    EXPECT_TRUE(port.Close());
    EXPECT_TRUE(port.Close());
    EXPECT_FALSE(port.Purge());
    EXPECT_FALSE(port.Write(&byte, 1));
    uint8_t in = 0;
    EXPECT_FALSE(port.Read(&in, 1));
    EXPECT_TRUE(port.Open("COM17", 57600, 1)); // closed again, so it opens again
}

TEST_F(LinkTest, PurgeOnNeverOpenedPortFails)
{
    CSerialPort plain;
    EXPECT_FALSE(plain.Purge());
    EXPECT_TRUE(plain.Close());
    EXPECT_EQ(plain.GetTimeout(), 0);
}

TEST_F(LinkTest, PortNotPresentIsRefusedWithoutTouchingTheDevice)
{
    const scratch::Folder folder("skymont-link");
    const std::string file = folder / "not-a-terminal";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);

    struct Case {
        std::string pins;
        const char* name;
        int error;
    } cases[] = {
        {"COM17=/dev/skymont-no-such-device", "COM17", ENOENT}, // pinned path missing
        {"COM16=" + pty.path, "COM17", ENOENT},                 // the pty exists but is not COM17
        {"COM17=" + pty.path, "COM170", ENOENT},                // name compared exactly
        {"COM17=" + pty.path, "com17", ENOENT},
        {"COM17=" + std::string(file), "COM17", ENOTTY},        // present, but not a terminal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pins + " " + c.name);
        Pin(c.pins);
        EXPECT_FALSE(port.Open(c.name, 57600, 1));
        EXPECT_EQ(port.LastOpenErrno(), c.error);
        EXPECT_EQ(port.LastOpenReason(), std::generic_category().message(c.error));
        EXPECT_FALSE(port.Purge());
    }
    // Never opened: the terminal still has its cooked settings, not the link's raw ones.
    EXPECT_TRUE(pty.Settings().c_lflag & ICANON);
}

TEST_F(LinkTest, ReadAfterOtherSideClosedFailsWithinTimeoutWithoutSpinning)
{
    ASSERT_TRUE(port.Open("COM17", 57600, 20));
    pty.CloseMaster();
    uint8_t byte = 0x77;
    const Took took = Timed([&] { EXPECT_FALSE(port.Read(&byte, 1)); });
    EXPECT_EQ(byte, 0x77);
    // As long as a silent device takes (20 x 1 + 20 ms), so a caller's polling loop does not spin,
    // and no longer.
    EXPECT_GE(took.wallMs, 35);
    EXPECT_LT(took.wallMs, 300);
    EXPECT_LT(took.cpuMs, 30.0);
}

TEST_F(LinkTest, WriteAfterOtherSideClosedMarksTheLineGoneUntilTheNextOpen)
{
    ASSERT_TRUE(port.Open("COM17", 57600, 1));
    EXPECT_EQ(port.LastOpenReason(), "");
    const uint8_t byte = 0xAA;
    EXPECT_TRUE(port.Write(&byte, 1));
    EXPECT_FALSE(port.Gone());
    // A silent device is no gone one: reads that time out leave the line as it was.
    uint8_t in = 0;
    EXPECT_FALSE(port.Read(&in, 1));
    EXPECT_FALSE(port.Gone());

    pty.CloseMaster(); // the adapter is pulled
    EXPECT_FALSE(port.Write(&byte, 1));
    EXPECT_TRUE(port.Gone());
    port.Close();

    Pty again;
    ASSERT_FALSE(again.path.empty());
    Pin("COM17=" + again.path);
    ASSERT_TRUE(port.Open("COM17", 57600, 1));
    EXPECT_FALSE(port.Gone());
    EXPECT_TRUE(port.Write(&byte, 1));
}

// A purge is often the first thing done on a line after a pause: when it fails because the device
// went away, the line is gone, with no write or read needed to find out. Closing keeps that until
// the next open, so whoever asks after the upload closed its link still learns why it ended.
TEST_F(LinkTest, APurgeThatFindsTheDeviceGoneMarksTheLineGoneAndCloseKeepsIt)
{
    for (const bool receivedOnly : {false, true}) {
        SCOPED_TRACE(receivedOnly ? "PurgeReceived" : "Purge");
        Pty device;
        ASSERT_FALSE(device.path.empty());
        Pin("COM17=" + device.path);
        CSerialPortPellor link;
        ASSERT_TRUE(link.Open("COM17", 57600, 1));
        EXPECT_TRUE(receivedOnly ? link.PurgeReceived() : link.Purge());
        EXPECT_FALSE(link.Gone());
        device.CloseMaster(); // the adapter is pulled
        EXPECT_FALSE(receivedOnly ? link.PurgeReceived() : link.Purge());
        EXPECT_TRUE(link.Gone());
        link.Close();
        EXPECT_TRUE(link.Gone());

        Pty again;
        ASSERT_FALSE(again.path.empty());
        Pin("COM17=" + again.path);
        ASSERT_TRUE(link.Open("COM17", 57600, 1));
        EXPECT_FALSE(link.Gone());
    }
}

// What the device sent before a purge is gone after it, and only that: a byte that comes after the
// purge is read as it came. Both purges, on the real terminal rather than the fake device.
TEST_F(LinkTest, PurgesDropWhatArrivedBeforeThemAndNothingThatComesAfter)
{
    // A second descriptor of the terminal, opened before the link takes the terminal for itself,
    // shows how many received bytes wait in its queue (it reads nothing itself).
    const int watch = ::open(pty.path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watch, 0);
    auto waiting = [watch] {
        int n = -1;
        return ::ioctl(watch, FIONREAD, &n) == 0 ? n : -1;
    };
    ASSERT_TRUE(port.Open("COM17", 57600, 1));
    for (const bool receivedOnly : {false, true}) {
        SCOPED_TRACE(receivedOnly ? "PurgeReceived" : "Purge");
        pty.Send({0xE0, 0xE1, 0xAB});
        // The terminal hands bytes on to its queue a moment after they were sent: wait for all
        // three (bounded, for a busy machine) before purging.
        for (int i = 0; i < 5000 && waiting() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(waiting(), 3);
        EXPECT_TRUE(receivedOnly ? port.PurgeReceived() : port.Purge());
        EXPECT_EQ(waiting(), 0);
        uint8_t byte = 0x5A;
        EXPECT_FALSE(port.ReadByteWithin(&byte, 20));
        EXPECT_EQ(byte, 0x5A);
        pty.Send({0xE3});
        EXPECT_TRUE(port.ReadByteWithin(&byte, 2000));
        EXPECT_EQ(byte, 0xE3);
        EXPECT_FALSE(port.Gone());
    }
    port.Close();
    ::close(watch);
}

// The link as a port without a wait of its own sees it: the wait made of its seven operations.
class WaitByRead : public CSerialPortPellor {
public:
    int ReadByteWithin(uint8_t* byte, int waitMs) override { return ReadByteWithinByRead(byte, waitMs); }
};

// The reply wait, on the descriptor and made of Read: it returns the moment a byte lands and
// leaves what follows queued; a silent or gone line ends it after its time, without spinning; the
// read timeout in effect is unchanged.
TEST_F(LinkTest, ReplyWaitReturnsOnArrivalOrAfterItsTime)
{
    CSerialPortPellor onDescriptor;
    WaitByRead byRead;
    for (CSerialPort* link : {static_cast<CSerialPort*>(&onDescriptor), static_cast<CSerialPort*>(&byRead)}) {
        SCOPED_TRACE(link == &onDescriptor ? "on the descriptor" : "by Read");
        ASSERT_TRUE(link->Open("COM17", 57600, 1));

        // A reply 20 ms into a 400 ms wait; its follower stays for the next wait.
        std::thread device([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pty.Send({0xE0, 0xE1});
        });
        uint8_t byte = 0x30;
        int64_t start = NowMs();
        EXPECT_TRUE(link->ReadByteWithin(&byte, 400));
        const int64_t arrival = NowMs() - start;
        device.join();
        EXPECT_EQ(byte, 0xE0);
        EXPECT_GE(arrival, 15);
        EXPECT_LT(arrival, 200); // on arrival, not at the end of the wait
        EXPECT_TRUE(link->ReadByteWithin(&byte, 0));
        EXPECT_EQ(byte, 0xE1);
        EXPECT_EQ(link->GetTimeout(), 1);

        // Silence: the whole wait, the caller's byte kept. The shortest of three decides, so
        // that a busy machine's late wake-up does not.
        int64_t shortest = 1 << 30;
        for (int i = 0; i < 3; ++i) {
            byte = 0x5A;
            start = NowMs();
            EXPECT_FALSE(link->ReadByteWithin(&byte, 30));
            shortest = std::min(shortest, NowMs() - start);
            EXPECT_EQ(byte, 0x5A);
        }
        EXPECT_GE(shortest, 29);
        EXPECT_LT(shortest, 60);
        EXPECT_EQ(link->GetTimeout(), 1);
        link->Close();
        byte = 0x5A;
        EXPECT_FALSE(link->ReadByteWithin(&byte, 30));
        EXPECT_EQ(byte, 0x5A);
    }

    // The other side gone (the adapter pulled): the wait ends at once and the port says it is
    // gone, also after it is closed (until it is opened again). A silent device before that was
    // not taken for a gone one.
    ASSERT_TRUE(onDescriptor.Open("COM17", 57600, 1));
    uint8_t byte = 0x77;
    EXPECT_FALSE(onDescriptor.ReadByteWithin(&byte, 20));
    EXPECT_FALSE(onDescriptor.Gone());
    pty.CloseMaster();
    const Took took = Timed([&] { EXPECT_FALSE(onDescriptor.ReadByteWithin(&byte, 500)); });
    EXPECT_EQ(byte, 0x77);
    EXPECT_LT(took.wallMs, 100);
    EXPECT_TRUE(onDescriptor.Gone());
    onDescriptor.Close();
    EXPECT_TRUE(onDescriptor.Gone());
}

TEST_F(LinkTest, DeviceWithoutPermissionFailsAndKeepsItsErrno)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not apply to root";
    ASSERT_EQ(::chmod(pty.path.c_str(), 0), 0);
    EXPECT_FALSE(port.Open("COM17", 57600, 1));
    EXPECT_EQ(port.LastOpenErrno(), EACCES);
}

TEST_F(LinkTest, DiscoveryListsPinsAndIgnoresMalformedEntries)
{
    const std::string p = pty.path;
    Pin("COM7=" + p + ",junk,COM=" + p + ",COM0=" + p + ",COMx=" + p + ",7=" + p + ",COM9=,COM256=" + p +
        ",COM12a=" + p + ",COM11=/dev/skymont-missing, com3=" + p + ",COM20=" + p);
    std::vector<unsigned> numbers;
    std::vector<std::string> descriptions;
    ASSERT_TRUE(EnumerateSerialPorts(numbers, descriptions));
    ASSERT_EQ(numbers.size(), descriptions.size());
    auto listed = [&](unsigned n) { return std::count(numbers.begin(), numbers.end(), n); };
    EXPECT_EQ(SerialPortPath(7), p);
    EXPECT_EQ(SerialPortPath(3), p);
    EXPECT_EQ(SerialPortPath(20), p);
    EXPECT_EQ(listed(7) + listed(3) + listed(20), 3);
    for (unsigned absent : {0u, 9u, 11u, 12u, 256u}) {
        EXPECT_EQ(listed(absent), 0) << absent;
        EXPECT_EQ(SerialPortPath(absent), "") << absent;
    }
    EXPECT_TRUE(port.Open("COM20", 57600, 1));
}

// A COM number pinned as a run began is not opened once it leads to another adapter, here another
// terminal under the same path: the refusal says what it leads to now. A new run pins afresh.
TEST_F(LinkTest, ANumberThatNowLeadsToAnotherAdapterIsNotOpened)
{
    const scratch::Folder folder("skymont-link");
    const std::string name = folder / "ttyUSB0";
    Pty other;
    ASSERT_FALSE(other.path.empty());
    ASSERT_EQ(::symlink(pty.path.c_str(), name.c_str()), 0);
    Pin("COM17=" + name);
    PinAdapters();
    struct Unpin {
        ~Unpin() { UnpinAdapters(); } // later tests open COM17 on terminals of their own
    } unpin;
    ASSERT_TRUE(port.Open("COM17", 57600, 1));
    port.Close();

    ::unlink(name.c_str());
    ASSERT_EQ(::symlink(other.path.c_str(), name.c_str()), 0);
    EXPECT_FALSE(port.Open("COM17", 57600, 1));
    EXPECT_EQ(port.LastOpenErrno(), ESTALE);
    EXPECT_EQ(port.LastOpenReason().rfind("it now leads to " + name + " (device ", 0), 0u) << port.LastOpenReason();
    EXPECT_TRUE(other.Settings().c_lflag & ICANON); // never touched: still its cooked settings

    PinAdapters();
    ASSERT_TRUE(port.Open("COM17", 57600, 1)) << port.LastOpenReason();
    const uint8_t byte = 0x42;
    EXPECT_TRUE(port.Write(&byte, 1));
    EXPECT_EQ(other.Receive(), std::vector<uint8_t>{0x42});
}

// A COM number pinned to its adapter as a run begins is not opened once it leads to another one's
// path (the adapters were renumbered): what would be written there would reach another ACU. Pins last
// for the whole program, so this runs in a process of its own.
TEST_F(LinkTest, ANumberRenumberedToAnotherAdaptersPathIsNotOpened)
{
    Pty other;
    ASSERT_FALSE(other.path.empty());
    EXPECT_EXIT(
        {
            PinAdapters();
            auto fail = [](const std::string& why) {
                std::fprintf(stderr, "%s\n", why.c_str());
                std::exit(1);
            };
            if (!AdapterChange(17, pty.path).empty())
                fail("the pinned adapter itself is taken for another one");
            Pin("COM17=" + other.path);
            if (AdapterChange(17, other.path).empty())
                fail("another adapter behind COM17 is taken for the pinned one");
            CSerialPort link;
            if (link.Open("COM17", 57600, 1) || link.LastOpenErrno() != ESTALE)
                fail("COM17 opened on another adapter (errno " + std::to_string(link.LastOpenErrno()) + ")");
            Pin("COM17=" + pty.path);
            if (!link.Open("COM17", 57600, 1))
                fail("COM17 does not open on its own adapter");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LinkTest, PinTakesThePlaceOfADiscoveredNumber)
{
    ::unsetenv("SKYMONT_PORTS");
    std::vector<unsigned> discovered;
    std::vector<std::string> descriptions;
    ASSERT_TRUE(EnumerateSerialPorts(discovered, descriptions));
    if (discovered.empty())
        GTEST_SKIP() << "no serial device on this machine";
    const unsigned n = discovered.front();
    ASSERT_NE(SerialPortPath(n), pty.path);

    Pin("COM" + std::to_string(n) + "=" + pty.path);
    std::vector<unsigned> numbers;
    ASSERT_TRUE(EnumerateSerialPorts(numbers, descriptions));
    EXPECT_EQ(numbers, discovered);
    EXPECT_EQ(SerialPortPath(n), pty.path);
    ASSERT_TRUE(port.Open("COM" + std::to_string(n), 57600, 1));
    const uint8_t byte = 0x42;
    EXPECT_TRUE(port.Write(&byte, 1));
    EXPECT_EQ(pty.Receive(), std::vector<uint8_t>{0x42});
}

} // namespace
