#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "image/Scramble.h"
#include "support/FakeDevice.h"
#include "support/Recorders.h"
#include "support/VirtualClock.h"
#include "upload/Loader.h"

// A loader on an open fake device, with a virtual clock and recorders.
struct UploadRig {
    VirtualClock clock;
    FakeDevice dev{clock};
    RecordingPrompt prompt;
    CountingPump pump;
    RecordingProgress progress;
    CLoader loader{&dev};

    UploadRig()
    {
        loader.env.clock = &clock;
        loader.env.prompt = &prompt;
        loader.env.pump = &pump;
        dev.Open("COM1", 57600, 1);
    }

    void Load(const std::string& plain, int erase = 0) { loader.SetImage(plain, ByteSum16(plain), erase); }

    // The block packets written, in order.
    std::vector<FakeDevice::WriteRecord> Packets() const
    {
        std::vector<FakeDevice::WriteRecord> packets;
        for (const auto& w : dev.writes)
            if (w.bytes.size() == 260)
                packets.push_back(w);
        return packets;
    }

    // Block numbers of the packets written, in order.
    std::vector<int> BlockNumbers() const
    {
        std::vector<int> numbers;
        for (const auto& p : Packets())
            numbers.push_back(p.bytes[1] << 8 | p.bytes[2]);
        return numbers;
    }

    // The single-byte writes, in order.
    std::vector<uint8_t> SingleBytes() const
    {
        std::vector<uint8_t> bytes;
        for (const auto& w : dev.writes)
            if (w.bytes.size() == 1)
                bytes.push_back(w.bytes[0]);
        return bytes;
    }
};

// The fake device behind a line on which the writes numbered in `failing` (0 = the first) fail:
// the device gets nothing of them.
class FailingWrites : public CSerialPort {
public:
    FailingWrites(FakeDevice& dev, std::set<int> failing) : m_dev(dev), m_failing(std::move(failing)) {}
    int Open(const std::string& name, int baud, int timeout) override { return m_dev.Open(name, baud, timeout); }
    int SetTimeouts(int timeout) override { return m_dev.SetTimeouts(timeout); }
    int Purge() override { return m_dev.Purge(); }
    int Close() override { return m_dev.Close(); }
    int Write(const uint8_t* data, int length) override
    {
        return m_failing.count(m_writes++) > 0 ? 0 : m_dev.Write(data, length);
    }
    int Read(uint8_t* buffer, int length) override { return m_dev.Read(buffer, length); }
    int GetTimeout() override { return m_dev.GetTimeout(); }
    int ReadByteWithin(uint8_t* byte, int waitMs) override { return m_dev.ReadByteWithin(byte, waitMs); }

private:
    FakeDevice& m_dev;
    std::set<int> m_failing;
    int m_writes = 0;
};

// An image whose bytes all differ from their neighbours: byte i = i * 7 + 3.
inline std::string PatternImage(size_t length)
{
    std::string image(length, '\0');
    for (size_t i = 0; i < length; ++i)
        image[i] = static_cast<char>(i * 7 + 3);
    return image;
}
