/*
 * Writes bytes as lower-case hex, high nibble first: 0x3A gives "3a".
 */
#include "base/Digest.h"

std::string HexText(const uint8_t* bytes, size_t length)
{
    constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0xF];
    }
    return text;
}
