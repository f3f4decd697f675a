// Fuzz target: a .fw firmware file as LoadFwFile reads it (class prefix, erase flag, scrambled hex
// text). Whatever the bytes, the image never outgrows its buffer, a loaded image matches its
// length, sum and erase flag, a file whose text holds anything but hex digits and white space is
// refused, and a refused file leaves nothing uploadable (no image, the load marked "ERROR").
#include <cstring>

#include "FuzzSupport.h"
#include "image/Scramble.h"
#include "upload/Loader.h"

namespace {

// True when the unscrambled text holds a character that is neither a hex digit nor white space.
bool HasForeignCharacter(const uint8_t* body, size_t length)
{
    static const char kMarker[] = "UVQWKHDVT ENYTARUDVSPP";
    for (size_t k = 0; k < length; ++k) {
        const char c = static_cast<char>(body[k] - static_cast<uint8_t>(kMarker[k % 22]));
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        if (!hex && !space)
            return true;
    }
    return false;
}

// A refused file leaves nothing uploadable.
void CheckRefused(const CLoader& loader)
{
    FUZZ_CHECK(loader.imageText == "ERROR");
    FUZZ_CHECK(loader.imageLength == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::FuzzEnv surroundings;
    static CLoader loader;
    loader.env = surroundings.env();
    surroundings.prompt.Reset();

    const std::string path = fuzz::WriteInput("FUZZ_MAIN_1.00.fw", data, size);
    const std::string prefix(reinterpret_cast<const char*>(data), std::min<size_t>(size, 3));
    const bool controllerFile = prefix == "CTR";

    // The processor the file is meant for: a controller file on the PC Port, anything else for the
    // ACU's main processor.
    loader.LoadFwFile(path, controllerFile ? 1 : 0, 0);
    const size_t bodyLength = size > 4 ? size - 4 : 0;
    if (loader.imageText == "ERROR") {
        // For a matching processor only a file with nothing after its header is refused, an image
        // larger than the buffer, a text with a character that is no hex digit nor white space,
        // and a text that reads "ERROR" right after the header (the header check's own refusal mark).
        const bool errorMark = size == 9 && std::memcmp(data + 4, "ERROR", 5) == 0;
        FUZZ_CHECK(bodyLength == 0 || (bodyLength + 1) / 2 > static_cast<size_t>(kImageCapacity) || errorMark
                   || HasForeignCharacter(data + 4, bodyLength));
        CheckRefused(loader);
    } else {
        FUZZ_CHECK(bodyLength > 0);
        FUZZ_CHECK(!HasForeignCharacter(data + 4, bodyLength));
        FUZZ_CHECK(loader.imageText.empty());
        FUZZ_CHECK(loader.imageLength >= 0 && loader.imageLength <= kImageCapacity);
        FUZZ_CHECK(static_cast<size_t>(loader.imageLength) == (bodyLength + 1) / 2);
        FUZZ_CHECK(loader.checksum == ByteSum16(loader.image.get(), static_cast<size_t>(loader.imageLength)));
        FUZZ_CHECK(loader.blockCount == loader.imageLength / 256 + 1);
        FUZZ_CHECK(loader.eraseAfterWrite == (size > 3 && data[3] == '1' ? 1 : 0));
    }

    // The same file for a processor it is not meant for is refused and clears what was loaded.
    if (prefix == "ACU") {
        loader.LoadFwFile(path, 1, 0);
        CheckRefused(loader);
    } else if (controllerFile) {
        loader.LoadFwFile(path, 0, 1);
        CheckRefused(loader);
    }
    return 0;
}
