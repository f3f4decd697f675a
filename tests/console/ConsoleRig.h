#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Env.h"
#include "base/UploadHistory.h"
#include "console/SkymontDlg.h"
#include "support/FakeDevice.h"
#include "support/FwFileBuilder.h"
#include "support/PackageBuilder.h"
#include "support/Recorders.h"
#include "support/RecordingView.h"
#include "support/VirtualClock.h"

// An ACU bootloader behind the fake device, answering in the generation it is set to: handshakes
// and wake-ups with 0xAB, bootloader identification with 0xAB (old) or 0xBB (new), block packets
// with 0xE0, erase requests with 0xE6, library pages with 0xE3. The generation probe (block 0 of
// 256 bytes 0xFF) is accepted only by a new bootloader.
struct FakeBootloader {
    bool silent = false;
    int generation = 0;
    int probes = 0;
    std::vector<std::vector<uint8_t>> blocks; // block packets other than probes
    std::vector<std::vector<uint8_t>> pages;  // library page packets

    void Attach(FakeDevice& device)
    {
        device.OnWrite([this](FakeDevice& d, const std::vector<uint8_t>& w) { Handle(d, w); });
    }

    void Handle(FakeDevice& d, const std::vector<uint8_t>& w)
    {
        if (silent)
            return;
        if (w.size() == 260) {
            bool probe = w[1] == 0 && w[2] == 0;
            for (int i = 3; i < 259 && probe; ++i)
                probe = w[i] == 0xFF;
            if (probe) {
                ++probes;
                d.Reply(generation == 1 ? 0xE0 : 0xE1);
            } else {
                blocks.push_back(w);
                d.Reply(0xE0);
            }
        } else if (w.size() == 68) {
            pages.push_back(w);
            d.Reply(0xE3);
        } else if (w.size() == 2 && (w[0] & 0x0F) == 0x0A && (w[1] & 0x0F) == 0x0B) {
            d.Reply(generation == 1 ? 0xBB : 0xAB);
        } else if (w.size() == 1 && (w[0] & 0x0F) == 0x0A) {
            d.Reply(0xAB);
        } else if (w.size() == 1 && (w[0] & 0x0F) == 0x0D) {
            d.Reply(0xE6);
        }
    }
};

// The packet rule a block packet was built by, told from its checksum.
enum class PacketRule { R7, R7X, AntJ, AntL, Routed, Unknown };

inline PacketRule ClassifyBlock(const std::vector<uint8_t>& p)
{
    unsigned data = 0;
    for (int i = 3; i < 259; ++i)
        data += p[i];
    const unsigned block = p[1] + p[2];
    const uint8_t ck = p[259];
    if (p[0] == 0xAF || p[0] == 0xBF) {
        if (ck == static_cast<uint8_t>(data))
            return PacketRule::R7;
        if (ck == static_cast<uint8_t>(0xAF + block + data + 0x58))
            return PacketRule::R7X;
    } else {
        if (ck == static_cast<uint8_t>(data))
            return PacketRule::AntJ;
        if (ck == static_cast<uint8_t>(0x0F + block + data))
            return PacketRule::AntL;
        if (ck == static_cast<uint8_t>(0x0F + block + data + 0x58))
            return PacketRule::Routed;
    }
    return PacketRule::Unknown;
}

// An event pump that runs what the user does while long work dispatches window messages.
struct ActionPump : EventPump {
    std::function<void()> action;
    int count = 0;
    void Pump() override
    {
        ++count;
        if (action)
            action();
    }
};

// The console on a fake device, a recording prompt and a recording window.
struct ConsoleRig {
    VirtualClock clock;
    FakeDevice device{clock};
    FakeBootloader acu;
    RecordingPrompt prompt;
    ActionPump pump;
    RecordingView view{clock};
    Env env;
    std::unique_ptr<CSkymontDlg> console;

    ConsoleRig()
    {
        env.clock = &clock;
        env.prompt = &prompt;
        env.pump = &pump;
        view.journal = &prompt.events;
        acu.Attach(device);
        console = std::make_unique<CSkymontDlg>(view, env, device);
        console->OnInitDialog();
    }

    CSkymontDlg& C() { return *console; }

    // The user presses TARGET FILE and picks this file.
    void Select(const std::string& path)
    {
        prompt.files.push_back(path);
        console->OnTargetFile();
    }

    // The user ticks CONNECT.
    void ClickConnect()
    {
        view.connect = !view.connect;
        console->OnConnect();
    }

    // Bytes written to the link so far, one write per entry.
    std::vector<std::vector<uint8_t>> Writes() const
    {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& w : device.writes)
            out.push_back(w.bytes);
        return out;
    }
};

// Keeps the records; can be told to fail every append.
struct RecordingHistory : UploadHistory {
    std::vector<UploadRecord> records;
    bool failing = false;
    bool told = false;
    std::optional<std::string> Append(const UploadRecord& record) override
    {
        if (!failing) {
            records.push_back(record);
            return std::nullopt;
        }
        if (told)
            return std::nullopt;
        told = true;
        return "history unwritable";
    }
};

// The rig's console again, now with a history.
inline void UseHistory(ConsoleRig& rig, UploadHistory& history)
{
    rig.env.history = &history;
    rig.console = std::make_unique<CSkymontDlg>(rig.view, rig.env, rig.device);
    rig.console->OnInitDialog();
}

// A small plain image; `seed` makes images of different slots differ.
inline std::string Image(size_t length, int seed)
{
    std::string image;
    for (size_t i = 0; i < length; ++i)
        image.push_back(static_cast<char>((i * 7 + static_cast<size_t>(seed) * 31 + 1) & 0xFF));
    return image;
}

// A .fw file in the scratch folder.
inline std::string FwFixture(const std::string& name, const std::string& classPrefix, int seed = 1)
{
    return fixture::WriteScratchFile(name, fixture::FwFile(classPrefix, '0', Image(300, seed)));
}

// An L80 package in the scratch folder whose structure number (125) the console does not read.
inline std::string RefusedPackage()
{
    PackageBuilder pkg;
    pkg.antenna = "L80";
    pkg.structure = 125;
    PackageBuilder::Entry entry;
    entry.plain = Image(300, 5);
    pkg.entries.push_back(entry);
    return fixture::WriteScratchFile("L80_240131.fwp", pkg.Bytes());
}

inline std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

inline const std::string kSupportList =
    "The file is not supported by this version of Vudadaror Skymont. \r\nSUPPORT LIST : "
    "u&uw&s jMediator j&jw l lMediator x&l7 ";
inline const std::string kString143 =
    "The antenna information is empty.  \r\nPlease select a correct firmware file.";
inline const std::string kString144 =
    "Antenna information is different from the preselected file. \r\nPlease restart the program.";
