// The adapter's latency timer from a fake sysfs root, and the advice given for it.
#include "link/AdapterLatency.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

class AdapterLatencyTest : public ::testing::Test {
protected:
    // A usb-serial device's attribute as sysfs shows it under the tty class.
    void Timer(const std::string& tty, const std::string& content)
    {
        const fs::path dir = fs::path(sys) / "class" / "tty" / tty / "device";
        fs::create_directories(dir);
        std::ofstream(dir / "latency_timer") << content;
    }

    scratch::Folder folder{"skymont-latency"};
    std::string sys = folder / "sys";
};

TEST_F(AdapterLatencyTest, ReadsTheTimerOfTheDeviceThePathLeadsTo)
{
    Timer("ttyUSB0", "16\n");
    Timer("ttyUSB1", "1\n");
    Timer("ttyUSB2", "fast\n");
    Timer("ttyUSB3", "");
    fs::create_directories(fs::path(sys) / "class" / "tty" / "ttyS0" / "device"); // a built-in port: no timer
    // /dev/serial/by-id names the adapter through a symbolic link.
    const fs::path dev = folder / "dev";
    fs::create_directories(dev / "serial" / "by-id");
    std::ofstream(dev / "ttyUSB0").put('\0');
    fs::create_symlink(dev / "ttyUSB0", dev / "serial" / "by-id" / "usb-FTDI_FT232R_A1B2C3-if00-port0");

    struct Case {
        std::string path;
        int timerMs; // -1: none to read
        std::string tty; // whose attribute it is
    };
    const Case cases[] = {
        {"/dev/ttyUSB0", 16, "ttyUSB0"},
        {(dev / "serial" / "by-id" / "usb-FTDI_FT232R_A1B2C3-if00-port0").string(), 16, "ttyUSB0"},
        {"/dev/ttyUSB1", 1, "ttyUSB1"},
        {"/dev/ttyUSB2", -1},
        {"/dev/ttyUSB3", -1},
        {"/dev/ttyS0", -1},
        {"/dev/pts/3", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<AdapterLatency> latency = ReadAdapterLatency(c.path, sys);
        ASSERT_EQ(latency.has_value(), c.timerMs >= 0);
        if (latency) {
            EXPECT_EQ(latency->timerMs, c.timerMs);
            EXPECT_TRUE(fs::equivalent(latency->where, fs::path(sys) / "class/tty" / c.tty / "device/latency_timer"))
                << latency->where;
        }
    }
}

TEST_F(AdapterLatencyTest, AdvisesOnlyATimerAboveAFewMilliseconds)
{
    struct Case {
        int timerMs;
        bool advised;
    };
    const Case cases[] = {{1, false}, {2, false}, {3, true}, {16, true}, {255, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timerMs);
        const AdapterLatency latency{c.timerMs, sys + "/class/tty/ttyUSB0/device/latency_timer"};
        const std::string advice = AdapterLatencyAdviceText("COM7", "/dev/ttyUSB0", latency);
        EXPECT_EQ(!advice.empty(), c.advised) << advice;
        if (c.advised) {
            EXPECT_EQ(advice.rfind("COM7 (/dev/ttyUSB0): ", 0), 0u) << advice;
            EXPECT_NE(advice.find("latency timer of " + std::to_string(c.timerMs) + " ms"), std::string::npos);
            // The command writes the very file the timer was read from.
            EXPECT_NE(advice.find("echo 1 | sudo tee " + latency.where + "\n"), std::string::npos) << advice;
        }
    }
}

} // namespace
