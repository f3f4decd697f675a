#pragma once
#include <stdexcept>
#include <string>

// What every firmware slot records besides its image: the file that filled it and the firmware
// version (0 when none is known), and where its image came from: the file as it was chosen and the
// SHA-256 of the bytes its reader read. Whatever later says what was sent reads these of the slot
// whose image went out.
struct SlotRecord {
    std::string path;
    float version = 0.0f;
    std::string file;   // the file as chosen (whole path); empty when no file filled the slot
    std::string sha256; // of the bytes read from it, lower-case hex
};

// The console's 2 x 2 x 5 firmware slots, indexed [image kind 0-1][target port 0-1][config 0-4],
// as the file readers see them: records to fill and images to load in their stored form. The
// readers stand below the loaders, so the slots' image holder stays hidden behind this.
class ImageSlots {
public:
    static constexpr int kKinds = 2;
    static constexpr int kPorts = 2;
    static constexpr int kConfigs = 5;

    static bool InRange(int kind, int port, int config)
    {
        return kind >= 0 && kind < kKinds && port >= 0 && port < kPorts && config >= 0 && config < kConfigs;
    }

    virtual SlotRecord& Record(int kind, int port, int config) = 0;
    // Loads an image in its stored (scrambled) form into a slot.
    virtual void SetImageFromScrambled(int kind, int port, int config, const std::string& scrambledImage) = 0;

    void ClearVersions()
    {
        for (int kind = 0; kind < kKinds; ++kind)
            for (int port = 0; port < kPorts; ++port)
                for (int config = 0; config < kConfigs; ++config)
                    Record(kind, port, config).version = 0.0f;
    }

protected:
    ~ImageSlots() = default;
};

// One firmware slot: its record and the holder of its image (the loader that will send it).
template <typename Holder>
struct FirmwareSlot : SlotRecord {
    Holder loader;
};

// The slots themselves, each holding its image in a Holder.
template <typename Holder>
struct FirmwareSlots final : ImageSlots {
    FirmwareSlot<Holder> slot[kKinds][kPorts][kConfigs];

    // The slot at [kind][port][config]; an index outside the slots throws std::out_of_range.
    FirmwareSlot<Holder>& at(int kind, int port, int config)
    {
        if (!InRange(kind, port, config))
            throw std::out_of_range("firmware slot [" + std::to_string(kind) + "][" + std::to_string(port) + "]["
                                    + std::to_string(config) + "] does not exist");
        return slot[kind][port][config];
    }

    template <typename F>
    void ForEach(F&& f)
    {
        for (auto& kind : slot)
            for (auto& port : kind)
                for (auto& s : port)
                    f(s);
    }

    SlotRecord& Record(int kind, int port, int config) override { return at(kind, port, config); }
    void SetImageFromScrambled(int kind, int port, int config, const std::string& scrambledImage) override
    {
        at(kind, port, config).loader.SetImageFromScrambled(scrambledImage);
    }
};
