#pragma once
#include <cstdint>
#include <string>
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

// An image whose bytes all differ from their neighbours: byte i = i * 7 + 3.
inline std::string PatternImage(size_t length)
{
    std::string image(length, '\0');
    for (size_t i = 0; i < length; ++i)
        image[i] = static_cast<char>(i * 7 + 3);
    return image;
}
