/*
 * Forks a child process that opens the device terminal and a new pseudo-terminal, links linePath
 * to the pseudo-terminal's name, and relays bytes between the two. Bytes from the tool go straight
 * to the device. Each answer byte from the device is queued with a due time and released to the
 * tool once due, or replaced by noise. The relay counts data packets by how many bytes each
 * request has, and it can cut the line by removing the link and exiting. The parent sets m_started
 * from WaitForPath on the link and kills the child when destroyed.
 */
#include "FaultyLine.h"
#include "Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <thread>

namespace e2e {

namespace {

constexpr size_t kPacketBytes = 68; // the shortest data packet (a library page)

int64_t NowUs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // The clock is monotonic, so delays are measured in microseconds that wall-clock changes
    // cannot shift.
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void MakeRaw(int fd)
{
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return;
    ::cfmakeraw(&tio);
    // cfmakeraw leaves these unset; CLOCAL ignores modem status lines and CREAD enables the
    // receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(fd, TCSANOW, &tio);
}

bool WriteAll(int fd, const uint8_t* data, size_t length)
{
    while (length > 0) {
        // Loops over partial writes; on an error the remaining bytes are dropped and false is
        // returned.
        const ssize_t n = ::write(fd, data, length);
        if (n < 0)
            return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// The relay, in the child process; never returns.
[[noreturn]] void Relay(int device, int master, int slave, const std::string& linePath, const LineFaults& faults)
{
    struct Held {
        int64_t dueUs;
        uint8_t byte;
        bool packetAnswer;
    };
    std::deque<Held> held;
    size_t requestBytes = 0;   // bytes the tool wrote since the device last answered
    bool requestIsPacket = false;
    int packets = 0;           // data packets the tool began
    int packetAnswers = 0;     // answers to data packets that reached the tool
    uint32_t noise = 0x2545F491u;

    auto cut = [&]() {
        ::unlink(linePath.c_str());
        ::close(master);
        ::close(slave);
        ::close(device);
        ::_exit(0);
    };

    for (;;) {
        int timeoutMs = 1000;
        if (!held.empty())
            timeoutMs = static_cast<int>(std::max<int64_t>(0, (held.front().dueUs - NowUs() + 999) / 1000));
        pollfd fds[2] = {{master, POLLIN, 0}, {device, POLLIN, 0}};
        ::poll(fds, 2, timeoutMs);

        uint8_t buffer[4096];
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                const size_t before = requestBytes;
                requestBytes += static_cast<size_t>(n);
                // Bytes add up across reads until the device answers. Reads of 40 then 30 bytes
                // give 70, so the request becomes a packet on the second read and packets rises
                // once, since before was 40.
                requestIsPacket = requestBytes >= kPacketBytes;
                if (before < kPacketBytes && requestIsPacket) {
                    ++packets;
                    // A limit of 0 cuts the line here, before the packet is forwarded to the
                    // device.
                    if (faults.cutAfterPacketAnswers == 0)
                        cut();
                }
                WriteAll(device, buffer, static_cast<size_t>(n));
            }
        }
        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::read(device, buffer, sizeof buffer);
            const int64_t now = NowUs();
            for (ssize_t i = 0; i < n; ++i) {
                // The delay depends on the kind of request pending when the answer byte arrives.
                const int delayMs = requestIsPacket ? faults.packetDelayMs : faults.controlDelayMs;
                const int64_t due = now + static_cast<int64_t>(delayMs) * 1000;
                if (faults.noiseFromPacket >= 0 && packets >= faults.noiseFromPacket) {
                    // Noise stays below 0x80, where no answer byte of any request lies.
                    for (int k = 0; k < FaultyLine::kNoiseBytes; ++k) {
                        // A linear congruential step; the 0x7F mask keeps each byte below 0x80.
                        noise = noise * 1103515245u + 12345u;
                        held.push_back({due, static_cast<uint8_t>((noise >> 16) & 0x7F), requestIsPacket});
                    }
                } else {
                    held.push_back({due, buffer[i], requestIsPacket});
                }
            }
            // Any answer ends the request, so the tool's next bytes start a new count.
            if (n > 0)
                requestBytes = 0;
        }
        const int64_t now = NowUs();
        // Bytes leave in arrival order, so a byte with a shorter delay waits behind earlier ones.
        while (!held.empty() && held.front().dueUs <= now) {
            const Held h = held.front();
            held.pop_front();
            WriteAll(master, &h.byte, 1);
            // Every noise byte counts as an answer, so with noise the limit is reached kNoiseBytes
            // times sooner.
            if (h.packetAnswer && ++packetAnswers == faults.cutAfterPacketAnswers)
                cut();
        }
    }
}

} // namespace

FaultyLine::FaultyLine(const std::string& devicePath, const std::string& linePath, const LineFaults& faults)
    : m_linePath(linePath)
{
    m_pid = ::fork();
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int device = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY);
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (device < 0 || master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            ::_exit(1);
        const char* name = ::ptsname(master);
        // Holding the tool's side open keeps the terminal alive while the tool has it closed.
        const int slave = name ? ::open(name, O_RDWR | O_NOCTTY) : -1;
        if (slave < 0)
            ::_exit(1);
        MakeRaw(slave);
        MakeRaw(device);
        // symlink fails if linePath already exists, and the child then exits with status 1.
        if (::symlink(name, linePath.c_str()) != 0)
            ::_exit(1);
        Relay(device, master, slave, linePath, faults);
    }
    m_started = WaitForPath(m_pid, linePath);
}

FaultyLine::~FaultyLine()
{
    // m_pid stays negative when fork failed, so there is no child to kill.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

} // namespace e2e
