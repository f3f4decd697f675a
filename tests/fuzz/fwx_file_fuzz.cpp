// Fuzz target: a .fwx descriptor file (JSON, two Base64 containers) as ReadFwxFile reads it, then
// each container's decode once more with its signature made to match, so that mutated Base64
// text and sizes reach the codec and the unscrambling. Decoded images never outgrow the image
// buffer, an FWA image matches its size and checksum, an FWX image is whole blocks, a refused
// decode leaves the container's image as it was, and a refused file says in words why and hands
// nothing over (so nothing of it can be uploaded).
#include "FuzzSupport.h"
#include "fwfiles/FwxFile.h"
#include "image/Scramble.h"
#include "upload/Loader.h"

namespace {

size_t WholeBlocks(int32_t size) { return (static_cast<size_t>(size) + 255) / 256 * 256; }

void CheckFwa(const CFwaAlg& fwa, int decoded, const std::string& before)
{
    FUZZ_CHECK(fwa.m_cBin.size() <= static_cast<size_t>(kImageCapacity));
    if (decoded == 0) {
        FUZZ_CHECK(fwa.m_nSize > 0);
        FUZZ_CHECK(fwa.m_cBin.size() == static_cast<size_t>(fwa.m_nSize));
        FUZZ_CHECK(ByteSum16(fwa.m_cBin) == fwa.m_nCheckSum);
    } else {
        FUZZ_CHECK(decoded >= -3 && decoded <= -1);
        FUZZ_CHECK(fwa.m_cBin == before);
    }
}

void CheckFwx(const CFwxAlg& fwx, int decoded, const std::string& before)
{
    FUZZ_CHECK(fwx.m_cBin.size() <= static_cast<size_t>(kImageCapacity));
    if (decoded == 0) {
        FUZZ_CHECK(fwx.m_nSize > 0);
        FUZZ_CHECK(fwx.m_cBin.size() == WholeBlocks(fwx.m_nSize));
    } else {
        FUZZ_CHECK(decoded >= -3 && decoded <= -1);
        FUZZ_CHECK(fwx.m_cBin == before);
    }
}

// What the console does with an accepted file: each container's image goes into a slot's loader.
void HandOver(const CFwParent& container, CLoader& loader)
{
    loader.SetImage(container.m_cBin, container.m_nCheckSum, 0);
    FUZZ_CHECK(loader.imageLength >= 0 && loader.imageLength <= kImageCapacity);
    FUZZ_CHECK(static_cast<size_t>(loader.imageLength) == container.m_cBin.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::FuzzEnv surroundings;
    static CLoader slot;
    slot.env = surroundings.env();
    surroundings.prompt.Reset();

    const std::string text(reinterpret_cast<const char*>(data), size);
    CGenerateFwxAlg file;
    const bool accepted = ReadFwxFile(text, nullptr, surroundings.env(), file);

    CFwaAlg& fwa = file.m_cFwn.m_cFwa;
    CFwxAlg& fwx = file.m_cFwn.m_cFwx;
    FUZZ_CHECK(fwa.m_cBin.size() <= static_cast<size_t>(kImageCapacity));
    FUZZ_CHECK(fwx.m_cBin.size() <= static_cast<size_t>(kImageCapacity));
    if (accepted) {
        FUZZ_CHECK(file.m_nResult == 0 || file.m_nResult % 10 == -7);
        if (file.m_nResult == 0) {
            // Both containers decoded, or were empty.
            FUZZ_CHECK(fwa.m_nSize == 0 ? fwa.m_cBin.empty() : fwa.m_cBin.size() == static_cast<size_t>(fwa.m_nSize));
            FUZZ_CHECK(fwx.m_nSize == 0 ? fwx.m_cBin.empty() : fwx.m_cBin.size() == WholeBlocks(fwx.m_nSize));
            if (fwa.m_nSize != 0)
                FUZZ_CHECK(ByteSum16(fwa.m_cBin) == fwa.m_nCheckSum);
        }
        HandOver(fwa, slot);
        HandOver(fwx, slot);
    } else {
        // Nothing is handed over; the console shows the reason, which always names something.
        FUZZ_CHECK(file.m_nResult != 0);
        FUZZ_CHECK(!FwxRefusalReason(file).empty());
    }

    // The decode of each container once more, with a signature that matches its Base64 text.
    if (fwa.m_pJson) {
        fwa.m_cSignature = fwa.ExpectedSignature();
        const std::string before = fwa.m_cBin;
        CheckFwa(fwa, fwa.Decode(), before);
    }
    if (fwx.m_pJson) {
        fwx.m_pPrompt = &surroundings.prompt;
        fwx.m_cSignature = fwx.ExpectedSignature();
        const std::string before = fwx.m_cBin;
        const int decoded = fwx.Decode();
        FUZZ_CHECK(decoded != -2);
        CheckFwx(fwx, decoded, before);
    }
    return 0;
}
