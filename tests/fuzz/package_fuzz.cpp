// Fuzz target: a .fwp package file as LoadPackage reads it. A loaded package puts images no
// longer than the image buffer into the slots, each matching its sum and naming the package; a
// refused package leaves every slot (image, version, path) and the antenna type as they were, and
// reports a failure code, on which the console leaves nothing uploadable.
#include <array>

#include "FuzzSupport.h"
#include "fwfiles/PackageReader.h"
#include "upload/FirmwareSlots.h"
#include "image/Scramble.h"

namespace {

// A slot's visible state, to tell whether a refused package touched it.
struct SlotState {
    std::string path;
    float version;
    int imageLength;
    uint16_t checksum;
    uint16_t imageSum;
    std::string imageText;

    bool operator==(const SlotState&) const = default;
};

SlotState StateOf(const CFirmwareSlot& slot)
{
    return {slot.path,
            slot.version,
            slot.loader.imageLength,
            slot.loader.checksum,
            ByteSum16(slot.loader.image.get(), static_cast<size_t>(slot.loader.imageLength)),
            slot.loader.imageText};
}

// Every slot holds a small image of its own (n bytes of value n, so its sum is n * n), a version and
// a path, as after earlier file choices.
void Prepare(CFirmwareSlots& slots, const Env& env)
{
    int n = 0;
    slots.ForEach([&](CFirmwareSlot& slot) {
        ++n;
        slot.loader.env = env;
        slot.loader.SetImage(std::string(static_cast<size_t>(n), static_cast<char>(n)), static_cast<uint16_t>(n * n), 0);
        slot.version = static_cast<float>(n);
        slot.path = "/field/file_" + std::to_string(n) + ".fw";
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::FuzzEnv surroundings;
    static CFirmwareSlots slots;
    static bool prepared = false;
    if (!prepared) {
        Prepare(slots, surroundings.env());
        prepared = true;
    }
    surroundings.prompt.Reset();

    std::vector<SlotState> before;
    slots.ForEach([&](CFirmwareSlot& slot) { before.push_back(StateOf(slot)); });
    constexpr int kTypeBefore = 1;
    int antennaType = kTypeBefore;

    // The file name names the L80 model, so a loaded package also selects its antenna type.
    const std::string path = fuzz::WriteInput("L80_240131.fwp", data, size);
    CGeneratePackageDlg reader({slots, antennaType, nullptr, nullptr, surroundings.env()});
    const int result = reader.LoadPackage(path);

    std::vector<SlotState> after;
    slots.ForEach([&](CFirmwareSlot& slot) { after.push_back(StateOf(slot)); });
    if (result != package::kLoaded) {
        FUZZ_CHECK(result == package::kBadStructureOrPort || result == package::kBadKind
                   || result == package::kBadRow || result == package::kShortData || result == package::kBadData);
        FUZZ_CHECK(after == before);
        FUZZ_CHECK(antennaType == kTypeBefore);
        FUZZ_CHECK(surroundings.prompt.shown == 1);
        return 0;
    }

    FUZZ_CHECK(antennaType == 3);
    slots.ForEach([](CFirmwareSlot& slot) {
        const CLoader& loader = slot.loader;
        FUZZ_CHECK(slot.path == "L80_240131.fwp" || slot.path.starts_with("/field/"));
        FUZZ_CHECK(loader.imageLength >= 0 && loader.imageLength <= kImageCapacity);
        FUZZ_CHECK(loader.checksum == ByteSum16(loader.image.get(), static_cast<size_t>(loader.imageLength)));
    });
    // Back to the prepared state for the next input.
    Prepare(slots, surroundings.env());
    return 0;
}
