// The Windows link under Wine against a pseudo-terminal: the test keeps the master side and maps
// the terminal side into the Wine prefix as COM17; skymont-linkprobe.exe holds the Windows link.
// Under Wine the device-setup service lists no COM ports, so the probe pins its port.
#include "WineRun.h"
#include "support/Pty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kCom = 17;

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

class Win32Link : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (wine::Loader().empty() || wine::Prefix().empty() || wine::WindowsBin().empty())
            GTEST_SKIP() << "needs SKYMONT_WINE, WINEPREFIX and SKYMONT_WIN_BIN (scripts/wine-tests.sh)";
        ASSERT_FALSE(pty.path.empty()) << "no pseudo-terminal";
        ASSERT_TRUE(wine::MapComPort(kCom, pty.path));
        // Hold the terminal side open too, so that its settings outlive the probe's handle.
        slave = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
    }
    void TearDown() override
    {
        if (!wine::Prefix().empty())
            wine::MapComPort(kCom, "");
        if (slave >= 0)
            ::close(slave);
    }

    std::unique_ptr<wine::Program> Probe(const std::vector<std::string>& steps, const std::string& pins = "COM17=COM17")
    {
        std::vector<std::string> argv = {wine::WindowsBin() + "/skymont-linkprobe.exe"};
        argv.insert(argv.end(), steps.begin(), steps.end());
        std::map<std::string, std::string> env = {{"WINEDEBUG", "-all"}};
        if (!pins.empty())
            env["SKYMONT_PORTS"] = pins;
        return std::make_unique<wine::Program>(argv, env);
    }

    termios Settings() const
    {
        termios tio{};
        EXPECT_EQ(::tcgetattr(slave, &tio), 0);
        return tio;
    }
    void Send(const std::vector<uint8_t>& bytes) const { pty.Send(bytes); }
    std::vector<uint8_t> Receive(int waitMs = 2000) const { return pty.Receive(waitMs, 100); }

    Pty pty;
    int slave = -1;
};

TEST_F(Win32Link, PortNotListedIsRefusedWithoutTouchingTheDevice)
{
    // The device exists as COM17 in the prefix, but discovery does not list it.
    for (const std::string pins : {"", "COM16=COM16", "COM170=COM17"}) {
        SCOPED_TRACE(pins);
        auto probe = Probe({"open", "COM17", "57600", "1", "purge"}, pins);
        EXPECT_EQ(probe->Line(), "open 0 " + std::to_string(ENOENT));
        EXPECT_EQ(probe->Line(), "purge 0");
        EXPECT_EQ(probe->Wait(), 0);
    }
    // A pin whose device is not there: present by its pin, but the open finds nothing. (Wine's
    // own ports of its device map, such as COM1 for /dev/ttyS0, are listed before it.)
    auto probe = Probe({"ports", "open", "COM18", "57600", "1"}, "COM18=COM18");
    const std::vector<std::string> ports = Words(probe->Line());
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0] + " " + ports[1], "ports 1");
    EXPECT_TRUE(ports[2] == "18" || ports[2].ends_with(",18")) << ports[2];
    EXPECT_EQ(("," + ports[2] + ",").find(",17,"), std::string::npos) << ports[2];
    EXPECT_EQ(probe->Line(), "open 0 " + std::to_string(ENOENT));
    EXPECT_EQ(probe->Wait(), 0);
    // Never opened: the terminal keeps its cooked settings, not the link's raw ones.
    EXPECT_TRUE(Settings().c_lflag & ICANON);
}

// A port of a driver that gives it no COM-port device interface (virtual, Bluetooth and some USB
// ones): the system names it only in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM. It is listed, described
// by its driver's name, and opened as any other, without a pin.
TEST_F(Win32Link, PortNamedOnlyInTheDeviceMapIsListedAndOpens)
{
    const std::string key = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";
    const std::string driver = "\\Device\\SkymontVirtual0";
    const std::map<std::string, std::string> quiet = {{"WINEDEBUG", "-all"}};
    {
        wine::Program reg({"reg", "add", key, "/v", driver, "/t", "REG_SZ", "/d", "COM17", "/f"}, quiet);
        ASSERT_EQ(reg.Wait(), 0) << "reg add " << key;
    }
    struct Unmap {
        const std::string& key;
        const std::string& driver;
        const std::map<std::string, std::string>& quiet;
        ~Unmap()
        {
            wine::Program reg({"reg", "delete", key, "/v", driver, "/f"}, quiet);
            reg.Wait();
        }
    } unmap{key, driver, quiet};

    auto probe = Probe({"ports", "described", "17", "open", "COM17", "57600", "1", "write", "A55A", "hold"}, "");
    const std::vector<std::string> ports = Words(probe->Line());
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0], "ports");
    EXPECT_EQ(ports[1], "1");
    const std::string listed = "," + ports[2] + ",";
    EXPECT_NE(listed.find(",17,"), std::string::npos) << ports[2];
    EXPECT_EQ(probe->Line(), "described " + driver);
    ASSERT_EQ(probe->Line(), "open 1 0");
    EXPECT_EQ(probe->Line(), "write 1");
    ASSERT_EQ(probe->Line(), "hold");
    EXPECT_EQ(Receive(), (std::vector<uint8_t>{0xA5, 0x5A}));
    probe->Send("");
    EXPECT_EQ(probe->Wait(), 0);
}

TEST_F(Win32Link, OpenPutsRawLineAt57600EightDataBitsTwoStopBitsNoParity)
{
    auto probe = Probe({"open", "COM17", "57600", "1", "timeout", "hold"});
    ASSERT_EQ(probe->Line(), "open 1 0");
    EXPECT_EQ(probe->Line(), "timeout 1");
    ASSERT_EQ(probe->Line(), "hold");
    const termios tio = Settings();
    EXPECT_EQ(::cfgetispeed(&tio), static_cast<speed_t>(B57600));
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B57600));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(tio.c_cflag & CSTOPB);
    EXPECT_FALSE(tio.c_cflag & PARENB);
    EXPECT_FALSE(tio.c_cflag & CRTSCTS);
    EXPECT_TRUE(tio.c_cflag & CREAD);
    EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | INPCK));
    EXPECT_FALSE(tio.c_oflag & OPOST);
    EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    probe->Send("");
    EXPECT_EQ(probe->Wait(), 0);
}

// SetTimeouts on a closed port changes nothing; a timeout below 1 ms is taken as 1 ms, since all-zero
// read timeouts would make a read wait until data comes: a silent one-byte read still ends at once.
TEST_F(Win32Link, TimeoutsOnAClosedPortChangeNothingAndBelowOneAreOne)
{
    auto probe = Probe({"timeouts", "5", "timeout", "open", "COM17", "57600", "1", "timeouts", "-3", "read", "1", "5A",
                        "timeouts", "0", "close", "timeouts", "7", "timeout"});
    EXPECT_EQ(probe->Line(), "timeouts 0 0");
    EXPECT_EQ(probe->Line(), "timeout 0");
    ASSERT_EQ(probe->Line(), "open 1 0");
    EXPECT_EQ(probe->Line(), "timeouts 1 1");
    const auto words = Words(probe->Line(5000));
    ASSERT_EQ(words.size(), 4u) << "a one-byte read after SetTimeouts(-3) did not end";
    EXPECT_EQ(words[1], "0");
    EXPECT_EQ(words[2], "5A");
    EXPECT_EQ(probe->Line(), "timeouts 1 1");
    EXPECT_EQ(probe->Line(), "close 1");
    EXPECT_EQ(probe->Line(), "timeouts 0 1");
    EXPECT_EQ(probe->Line(), "timeout 1");
    EXPECT_EQ(probe->Wait(), 0);
}

TEST_F(Win32Link, SecondOpenFailsAndKeepsTheFirst)
{
    auto probe = Probe({"open", "COM17", "57600", "1", "open", "COM17", "9600", "5", "timeout", "hold", "purge", "write", "E0", "close", "close", "purge", "write", "E0", "open", "COM17",
                        "57600", "1"});
    EXPECT_EQ(probe->Line(), "open 1 0");
    EXPECT_EQ(probe->Line(), "open 0 0");
    EXPECT_EQ(probe->Line(), "timeout 1");
    ASSERT_EQ(probe->Line(), "hold");
    const termios tio = Settings();
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B57600));
    probe->Send("");
    EXPECT_EQ(probe->Line(), "purge 1");
    EXPECT_EQ(probe->Line(), "write 1");
    EXPECT_EQ(Receive(), std::vector<uint8_t>{0xE0});
    EXPECT_EQ(probe->Line(), "close 1");
    EXPECT_EQ(probe->Line(), "close 1");
    EXPECT_EQ(probe->Line(), "purge 0");
    EXPECT_EQ(probe->Line(), "write 0");
    EXPECT_EQ(probe->Line(), "open 1 0"); // closed again, so it opens again
    EXPECT_EQ(probe->Wait(), 0);
}

TEST_F(Win32Link, SilentOneByteReadFailsInMillisecondsAndKeepsTheCallersByte)
{
    std::vector<std::string> steps = {"open", "COM17", "57600", "1"};
    for (int i = 0; i < 7; ++i)
        steps.insert(steps.end(), {"read", "1", "5A"});
    auto probe = Probe(steps);
    ASSERT_EQ(probe->Line(), "open 1 0");
    std::vector<long> elapsedUs;
    for (int i = 0; i < 7; ++i) {
        const auto words = Words(probe->Line());
        ASSERT_EQ(words.size(), 4u);
        EXPECT_EQ(words[1], "0");
        EXPECT_EQ(words[2], "5A");
        elapsedUs.push_back(std::stol(words[3]));
    }
    EXPECT_EQ(probe->Wait(), 0);
    // Judged by the median, so that one scheduling hiccup does not decide: about 1 x 1 + 1 ms,
    // far from the 15.6 ms tick of a default Windows timer.
    std::sort(elapsedUs.begin(), elapsedUs.end());
    EXPECT_GE(elapsedUs.front(), 900);
    EXPECT_LT(elapsedUs[3], 12000);
}

// The reply wait: one read that returns as soon as a byte arrives, else after the whole wait, with
// the caller's byte unchanged; the read timeouts are the same afterwards (a one-byte Read is back
// to milliseconds) and bytes after the first stay queued.
TEST_F(Win32Link, ReplyWaitReturnsWhenTheByteArrivesOrAfterTheWholeWait)
{
    auto probe = Probe({"open", "COM17", "57600", "1", "within", "400", "5A", "timeout", "read", "1", "5A", "hold",
                        "within", "20000", "5A", "read", "1", "00", "within", "0", "5A"});
    ASSERT_EQ(probe->Line(), "open 1 0");
    // Nothing arrives: about the whole wait, no less and not much more (a busy machine may wake
    // the program late, so the upper bound is generous).
    const auto silent = Words(probe->Line());
    ASSERT_EQ(silent.size(), 4u);
    EXPECT_EQ(silent[1], "0");
    EXPECT_EQ(silent[2], "5A");
    EXPECT_GE(std::stol(silent[3]), 380000);
    EXPECT_LT(std::stol(silent[3]), 1500000);
    EXPECT_EQ(probe->Line(), "timeout 1");
    const auto after = Words(probe->Line());
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[1], "0");
    EXPECT_LT(std::stol(after[3]), 300000); // not the wait's 400 ms: the read timeouts are back

    // Two bytes arrive some 300 ms into a 20 s wait: the first ends it at once, the second stays.
    ASSERT_EQ(probe->Line(), "hold");
    probe->Send("");
    ::usleep(300000);
    Send({0xC3, 0x3C});
    const auto arrived = Words(probe->Line());
    ASSERT_EQ(arrived.size(), 4u);
    EXPECT_EQ(arrived[1], "1");
    EXPECT_EQ(arrived[2], "C3");
    EXPECT_LT(std::stol(arrived[3]), 5000000); // far from the 20 s of a wait that missed the byte
    EXPECT_EQ(probe->Line().substr(0, 10), "read 1 3C ");
    // No wait: only a byte already there is taken, and there is none.
    const auto none = Words(probe->Line());
    ASSERT_EQ(none.size(), 4u);
    EXPECT_EQ(none[1], "0");
    EXPECT_EQ(none[2], "5A");
    EXPECT_EQ(probe->Wait(), 0);
}

TEST_F(Win32Link, BytesTravelBothWaysUnchangedAndAShortReadFillsOnlyWhatArrived)
{
    // Bytes a cooked terminal would alter: CR, LF, XON/XOFF, DEL, interrupt, EOF, NUL.
    const std::string sentHex = "532A2A2A7B545820397D7A000D0A11137F0304FF";
    auto probe = Probe({"open", "COM17", "57600", "1", "write", sentHex, "hold", "read", "4", "01020304", "hold",
                        "timeouts", "20", "read", "260", "-"});
    ASSERT_EQ(probe->Line(), "open 1 0");
    EXPECT_EQ(probe->Line(), "write 1");
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < sentHex.size(); i += 2)
        expected.push_back(static_cast<uint8_t>(std::stoul(sentHex.substr(i, 2), nullptr, 16)));
    EXPECT_EQ(Receive(), expected);

    ASSERT_EQ(probe->Line(), "hold");
    Send({0xAB, 0xBB});
    probe->Send("");
    const auto shortRead = Words(probe->Line());
    ASSERT_EQ(shortRead.size(), 4u);
    EXPECT_EQ(shortRead[1], "0");
    EXPECT_EQ(shortRead[2], "ABBB0304");

    ASSERT_EQ(probe->Line(), "hold");
    std::vector<uint8_t> reply(260);
    std::string replyHex;
    char two[3];
    for (size_t i = 0; i < reply.size(); ++i) {
        reply[i] = static_cast<uint8_t>(i * 7);
        std::snprintf(two, sizeof two, "%02X", reply[i]);
        replyHex += two;
    }
    Send(reply);
    probe->Send("");
    EXPECT_EQ(probe->Line(), "timeouts 1 20");
    const auto longRead = Words(probe->Line());
    ASSERT_EQ(longRead.size(), 4u);
    EXPECT_EQ(longRead[1], "1");
    EXPECT_EQ(longRead[2], replyHex);
    EXPECT_EQ(probe->Wait(), 0);
}

// What the device sent before a purge is gone after it, and a byte that comes later is read as it
// came: both purges of the Windows link, on the terminal behind Wine's COM port.
TEST_F(Win32Link, PurgesDropWhatArrivedBeforeThemAndNothingThatComesAfter)
{
    auto probe = Probe({"open", "COM17", "57600", "1", "hold", "purge", "within", "50", "5A", "hold", "within", "3000",
                        "5A", "hold", "received", "within", "50", "5A", "hold", "within", "3000", "5A"});
    ASSERT_EQ(probe->Line(), "open 1 0");
    for (const std::string purge : {"purge", "received"}) {
        SCOPED_TRACE(purge);
        ASSERT_EQ(probe->Line(), "hold");
        Send({0xE0, 0xE1, 0xAB});
        // The terminal hands the bytes on a moment after they were sent: wait until all three wait
        // in its queue (bounded, for a busy machine) before the link purges.
        int queued = 0;
        for (int i = 0; i < 5000 && queued < 3; ++i) {
            if (::ioctl(slave, FIONREAD, &queued) != 0)
                queued = -1;
            if (queued < 3)
                ::usleep(1000);
        }
        ASSERT_EQ(queued, 3);
        probe->Send("");
        EXPECT_EQ(probe->Line(), purge + " 1");
        const auto stale = Words(probe->Line());
        ASSERT_EQ(stale.size(), 4u);
        EXPECT_EQ(stale[1], "0"); // nothing left of what came before
        EXPECT_EQ(stale[2], "5A");
        ASSERT_EQ(probe->Line(), "hold");
        Send({0xE3});
        probe->Send("");
        const auto fresh = Words(probe->Line());
        ASSERT_EQ(fresh.size(), 4u);
        EXPECT_EQ(fresh[1], "1");
        EXPECT_EQ(fresh[2], "E3");
    }
    EXPECT_EQ(probe->Wait(), 0);
}

// The FTDI driver's latency timer of a port, from the driver's registry layout: a "Device
// Parameters" key per port with its PortName and LatencyTimer. reg.exe writes that layout under a
// key of the test's own, which the probe reads instead of the driver's.
TEST(Win32Latency, ReadsTheLatencyTimerOfThePortFromTheDriversKeys)
{
    if (wine::Loader().empty() || wine::Prefix().empty() || wine::WindowsBin().empty())
        GTEST_SKIP() << "needs SKYMONT_WINE, WINEPREFIX and SKYMONT_WIN_BIN (scripts/wine-tests.sh)";
    const std::string top = "HKLM\\SOFTWARE\\SkymontLatencyTest";
    const std::string root = "SOFTWARE\\SkymontLatencyTest\\FTDIBUS";
    auto reg = [](std::vector<std::string> args) {
        args.insert(args.begin(), "reg");
        wine::Program program(args, {{"WINEDEBUG", "-all"}});
        return program.Wait();
    };
    reg({"delete", top, "/f"}); // left from an earlier run, if any
    struct Device {
        const char* id;
        const char* port;
        int timerMs;
    };
    const Device devices[] = {{"VID_0403+PID_6001+A1B2C3DA", "COM7", 16}, {"VID_0403+PID_6015+D4E5F6A", "COM8", 1}};
    for (const Device& d : devices) {
        const std::string key = "HKLM\\" + root + "\\" + d.id + "\\0000\\Device Parameters";
        ASSERT_EQ(reg({"add", key, "/v", "PortName", "/t", "REG_SZ", "/d", d.port, "/f"}), 0);
        ASSERT_EQ(reg({"add", key, "/v", "LatencyTimer", "/t", "REG_DWORD", "/d", std::to_string(d.timerMs), "/f"}), 0);
    }
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"\\\\.\\COM7", "latency 16"},
        {"\\\\.\\com8", "latency 1"},
        {"\\\\.\\COM9", "latency -"},   // no such port among the driver's
        {"\\\\.\\CNCA0", "latency -"},  // a pinned device that is no COM port
    };
    std::vector<std::string> argv = {wine::WindowsBin() + "/skymont-linkprobe.exe"};
    for (const Case& c : cases) {
        argv.push_back("latency");
        argv.push_back(root);
        argv.push_back(c.path);
    }
    wine::Program probe(argv, {{"WINEDEBUG", "-all"}});
    for (const Case& c : cases)
        EXPECT_EQ(probe.Line(), c.expected) << c.path;
    EXPECT_EQ(probe.Wait(), 0);
    reg({"delete", top, "/f"});
}

} // namespace
