#pragma once
#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/EventPump.h"
#include "link/SerialPort.h"
#include "support/VirtualClock.h"

// A scripted device behind the link operations, on a virtual clock.
// A responder sees every write and queues the device's replies, each available from a given
// virtual time on. A one-byte read waits (on the virtual clock) at most timeout x 2 ms, like the
// real port, and the reply wait ReadByteWithin at most its time: each returns the next reply byte
// as soon as it is due, or fails after the wait.
class FakeDevice : public CSerialPort {
public:
    using Responder = std::function<void(FakeDevice&, const std::vector<uint8_t>& written)>;

    explicit FakeDevice(VirtualClock& clock);

    // Device script.
    void OnWrite(Responder responder) { m_responder = std::move(responder); }
    // Queues reply bytes, available delayMs after now.
    void Reply(const std::vector<uint8_t>& bytes, uint32_t delayMs = 0);
    void Reply(uint8_t byte, uint32_t delayMs = 0) { Reply(std::vector<uint8_t>{byte}, delayMs); }

    // Link operations.
    int Open(const std::string& portName, int baudRate, int readTimeoutMs) override;
    int SetTimeouts(int readTimeoutMs) override;
    int Purge() override;
    int PurgeReceived() override;
    int Close() override;
    int Write(const uint8_t* data, int length) override;
    int Read(uint8_t* buffer, int length) override;
    int GetTimeout() override { return m_readTimeout; }
    int ReadByteWithin(uint8_t* byte, int waitMs) override;

    bool IsOpen() const { return m_open; }
    void SetOpen(bool open) { m_open = open; }

    struct WriteRecord {
        uint32_t atMs;          // virtual time of the write
        std::vector<uint8_t> bytes;
        int baud;               // baud rate of the opening it was written on
    };
    std::vector<WriteRecord> writes;
    std::vector<std::string> opens;   // "COMn@baud" of each successful open
    int purges = 0;         // both queues
    int receivePurges = 0;  // the receive queue only
    int closes = 0;
    int failedReads = 0;
    int reads = 0;       // calls of Read
    int waits = 0;       // calls of ReadByteWithin
    int failedWaits = 0;
    std::set<std::string> presentPorts; // names Open accepts (COM1..COM20 by default)
    int refusal = ENOENT;               // LastOpenErrno() when Open refuses a name not present
    bool lineGone = false;              // the adapter was pulled: writes fail until the next Open
    // A write the device does not take (a line that stalls): it fails and is not recorded, and the
    // port is not gone. Empty: every write is taken.
    std::function<bool(const std::vector<uint8_t>& bytes)> refuseWrite;
    bool Gone() const override { return lineGone; }
    int baud = 0;
    // What the console wrote into the trace, "section: lines" each.
    std::vector<std::string> traceNotes;
    void TraceNote(const std::string& section, const std::string& lines) override
    {
        traceNotes.push_back(section + ": " + lines);
    }

    // All bytes written, in order.
    std::vector<uint8_t> AllWritten() const;

private:
    struct Pending {
        uint32_t due;
        uint8_t byte;
    };
    VirtualClock& m_clock;
    Responder m_responder;
    std::deque<Pending> m_rx;
    bool m_open = false;
};

// A fake device that is also the window's event pump, and notes in one list, in order, each
// packet as it goes out ("packet", any write of more than one byte), each reply byte as the
// transfer takes it ("answer") and each dispatch of the window's messages ("pump").
class OrderedDevice : public FakeDevice, public EventPump {
public:
    using FakeDevice::FakeDevice;
    int Write(const uint8_t* data, int length) override
    {
        if (length > 1)
            order.push_back("packet");
        return FakeDevice::Write(data, length);
    }
    int ReadByteWithin(uint8_t* byte, int waitMs) override
    {
        const int got = FakeDevice::ReadByteWithin(byte, waitMs);
        if (got)
            order.push_back("answer");
        return got;
    }
    void Pump() override { order.push_back("pump"); }

    std::vector<std::string> order;
};
