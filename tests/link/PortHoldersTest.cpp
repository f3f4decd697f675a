// Naming the program that holds a busy port: once against the real /proc with a child process
// that holds a pseudo-terminal, once against a made-up /proc tree for the cases a test cannot set
// up for real (another user's ModemManager, several holders).
#include "link/PortHolders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir()
    {
        char name[] = "/tmp/skymont-holders-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void WriteFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

} // namespace

TEST(PortHolders, NamesTheProcessThatHasThePortOpenThroughTheRealProc)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    // This process having the port open too does not count: it is not "another program".
    const int own = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(own, 0);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::prctl(PR_SET_NAME, "portgrabber", 0, 0, 0);
        const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        const char byte = fd >= 0 ? '1' : '0';
        (void)!::write(ready[1], &byte, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(byte, '1');

    const auto holders = ProgramsHoldingDevice(slave);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, child);
    EXPECT_EQ(holders[0].name, "portgrabber");
    const std::string expected = "It is held by portgrabber (process " + std::to_string(child) + ").";
    EXPECT_EQ(BusyPortHint(slave), expected);

    // A pinned port is a link to the device; the holder of the device is found through it.
    TempDir dir;
    const fs::path pin = dir.path / "acu";
    fs::create_symlink(slave, pin);
    EXPECT_EQ(BusyPortHint(pin.string()), expected);

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(ProgramsHoldingDevice(slave).empty());
    ::close(own);
    ::close(master);
}

TEST(PortHolders, HintForHoldersSeenOrAModemManagerThatCannotBeSeen)
{
    TempDir dir;
    const fs::path device = dir.path / "ttyUSB0";
    WriteFile(device, "");
    const fs::path other = dir.path / "ttyUSB1";
    WriteFile(other, "");

    struct Process {
        const char* pid;
        const char* comm;
        const fs::path* openFile; // null: its fd folder cannot be read (another user's process)
    };
    struct Case {
        const char* what;
        std::vector<Process> processes;
        std::string hint;
    };
    const Case cases[] = {
        {"nobody holds it", {{"10", "bash", &other}}, ""},
        {"one holder", {{"10", "bash", &other}, {"42", "minicom", &device}}, "It is held by minicom (process 42)."},
        {"two holders in process order",
         {{"300", "screen", &device}, {"42", "minicom", &device}},
         "It is held by minicom (process 42) and screen (process 300)."},
        {"ModemManager runs but its files cannot be read",
         {{"812", "ModemManager", nullptr}},
         "ModemManager is running and may hold it: it probes a newly plugged USB serial adapter for a few "
         "seconds. Wait and try again, or stop it (sudo systemctl stop ModemManager)."},
        {"a holder seen wins over a ModemManager that is not",
         {{"812", "ModemManager", nullptr}, {"42", "minicom", &device}},
         "It is held by minicom (process 42)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path proc = dir.path / "proc";
        fs::remove_all(proc);
        fs::create_directories(proc / "self");
        for (const Process& p : c.processes) {
            WriteFile(proc / p.pid / "comm", std::string(p.comm) + "\n");
            if (p.openFile) {
                fs::create_directories(proc / p.pid / "fd");
                fs::create_symlink("/dev/null", proc / p.pid / "fd" / "0");
                fs::create_symlink(fs::canonical(*p.openFile), proc / p.pid / "fd" / "7");
            }
        }
        EXPECT_EQ(BusyPortHint(device.string(), proc.string()), c.hint);
    }
}
