/*
 * Computes the 16-bit image checksum and applies the keyed additive code. Every byte past the
 * first block gets its key byte added when encoding or subtracted when decoding, modulo 256. In
 * both directions the checksum is taken over the plain bytes.
 */
#include "image/Scramble.h"

uint16_t ByteSum16(const uint8_t* data, size_t length)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum += data[i];
    return static_cast<uint16_t>(sum);
}

std::string ScrambleImage(const std::string& in, uint16_t* pSum, int* pProgress, bool bEncode)
{
    std::string out(in.size(), '\0');
    const size_t length = in.size();
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        // Block 0, the first kBlockSize bytes, passes unchanged in both directions.
        const int block = static_cast<int>(i / kBlockSize);
        const int position = static_cast<int>(i % kBlockSize);
        const uint8_t byte = static_cast<uint8_t>(in[i]);
        uint8_t result = byte;
        if (block != 0) {
            const uint8_t key = ScrambleKeyByte(block, position);
            result = static_cast<uint8_t>(bEncode ? byte + key : byte - key);
        }
        out[i] = static_cast<char>(result);
        sum += bEncode ? byte : result;
        if (pProgress)
            *pProgress = static_cast<int>(static_cast<long long>(i) * 100 / static_cast<long long>(length));
    }
    if (pSum)
        *pSum = static_cast<uint16_t>(sum);
    return out;
}
