#pragma once
#include <sys/types.h>

#include <string>

// A serial line with faults, between skymont-cli and skymont-sim: a pseudo-terminal of its own
// that the tool opens as its port, relaying every byte to the simulator's terminal and its
// answers back, with the answers delayed, turned into noise, or the line cut and the port gone.
// It runs in a child process, so that the test program stays single-threaded for its own
// child processes.
namespace e2e {

struct LineFaults {
    // Answers to a data packet (a request of 68 bytes or more: a block or a page) are held this
    // long; answers to short requests (handshakes, identification) are held controlDelayMs.
    int packetDelayMs = 0;
    int controlDelayMs = 0;
    // From the data packet with this number on (1 = the first; 0 = from the start, handshakes
    // included), every answer byte becomes kNoiseBytes bytes of noise that no request takes for
    // an answer. -1: never.
    int noiseFromPacket = -1;
    // The line is cut (both sides of the tool's terminal closed and its path removed, as when a
    // USB adapter is pulled) once this many answers to data packets have reached the tool;
    // 0 cuts it when the first data packet arrives, before the device sees it. -1: never.
    int cutAfterPacketAnswers = -1;
};

class FaultyLine {
public:
    static constexpr int kNoiseBytes = 4;

    // Relays between a new terminal at linePath and the device terminal at devicePath.
    FaultyLine(const std::string& devicePath, const std::string& linePath, const LineFaults& faults);
    ~FaultyLine();
    FaultyLine(const FaultyLine&) = delete;
    FaultyLine& operator=(const FaultyLine&) = delete;

    bool Started() const { return m_started; }
    const std::string& Path() const { return m_linePath; }

private:
    std::string m_linePath;
    pid_t m_pid = -1;
    bool m_started = false;
};

} // namespace e2e
