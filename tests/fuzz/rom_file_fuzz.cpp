// Fuzz target: a ROM text file as LoadRomFile reads it (whitespace-separated tokens, a 16-bit hex
// word at characters 8-11). The image never outgrows its buffer, a loaded image matches its sum,
// and a refused file leaves nothing uploadable (no image, the load marked "ERROR").
#include "FuzzSupport.h"
#include "image/Scramble.h"
#include "upload/Loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::FuzzEnv surroundings;
    static CLoader loader;
    loader.env = surroundings.env();
    surroundings.prompt.Reset();

    // Start from a loaded image so that a refusal has something to clear.
    loader.SetImage(std::string(300, '\x5A'), 0, 0);

    const std::string path = fuzz::WriteInput("FUZZ_MAIN.rom", data, size);
    loader.LoadRomFile(path);

    FUZZ_CHECK(loader.imageLength >= 0 && loader.imageLength <= kImageCapacity);
    FUZZ_CHECK(loader.blockCount == loader.imageLength / 256 + 1);
    if (loader.imageText == "ERROR") {
        FUZZ_CHECK(loader.imageLength == 0);
        FUZZ_CHECK(surroundings.prompt.shown == 1);
    } else {
        FUZZ_CHECK(loader.imageText.empty());
        FUZZ_CHECK(loader.imageLength % 2 == 0);
        FUZZ_CHECK(loader.checksum == ByteSum16(loader.image.get(), static_cast<size_t>(loader.imageLength)));
        FUZZ_CHECK(surroundings.prompt.shown == 0);
    }
    return 0;
}
