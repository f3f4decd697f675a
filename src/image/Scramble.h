#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/ImageSize.h"

// The 8-byte key of the keyed additive byte code of stored and transmitted images.
inline constexpr char kScrambleKey[8] = {'V', 'U', 'V', 'I', 'Z', 'E', 'V', 'A'};

// Key byte for position p of block b (block 0 is never scrambled).
inline uint8_t ScrambleKeyByte(int block, int position)
{
    return static_cast<uint8_t>(kScrambleKey[(block + position) % 8]);
}

// Sum of all bytes modulo 65536: the 16-bit image checksum.
uint16_t ByteSum16(const uint8_t* data, size_t length);
inline uint16_t ByteSum16(const std::string& bytes)
{
    return ByteSum16(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Scrambles (bEncode true) or unscrambles an image; the result has the input's length.
// *pSum receives ByteSum16 of the plain image, *pProgress a percentage while it runs.
std::string ScrambleImage(const std::string& in, uint16_t* pSum, int* pProgress, bool bEncode);
