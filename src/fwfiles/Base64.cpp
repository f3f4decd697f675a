/*
 * Encodes and decodes Base64 with the standard 64-character alphabet and "=" padding. An optional
 * progress value, plain int or atomic, receives the percentage done as the work runs.
 */
#include "fwfiles/Base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of an alphabet character, or -1.
int SextetOf(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

template <typename P>
void Report(P* progress, int value)
{
    if (progress)
        *progress = value;
}

template <typename P>
std::string Encode(const void* bytes, size_t length, P* progress)
{
    const auto* in = static_cast<const uint8_t*>(bytes);
    std::string out;
    // Four characters per three bytes plus slack, so the string rarely grows while encoding.
    out.reserve(length * 4 / 3 + 12);
    uint32_t bits = 0;
    int pending = 0; // bits held in 'bits'
    for (size_t k = 0; k < length; ++k) {
        bits = (bits << 8) | in[k];
        pending += 8;
        while (pending >= 6) {
            pending -= 6;
            out.push_back(kAlphabet[(bits >> pending) & 0x3F]);
        }
        // Only the 0, 2 or 4 bits not yet written are kept, so bits never overflows.
        bits &= (1u << pending) - 1;
        // Progress reaches 100 at the last byte; empty input never reports progress and never
        // divides by zero.
        Report(progress, static_cast<int>((static_cast<uint64_t>(k) + 1) * 100 / length));
    }
    // Leftover bits are left-aligned into one last character, then "=" pads to a multiple of four:
    // 1 byte gives 2 characters and "==", and 2 bytes give 3 characters and "=".
    if (pending > 0)
        out.push_back(kAlphabet[(bits << (6 - pending)) & 0x3F]);
    while (out.size() % 4 != 0)
        out.push_back('=');
    return out;
}

template <typename P>
std::string Decode(const std::string& text, int n, P* progress)
{
    if (n < 0)
        n = 0;
    // The result always has exactly n bytes: a shorter text leaves zero bytes at the end, bytes
    // past n are dropped, and a negative n gives an empty string.
    std::string out(static_cast<size_t>(n), '\0');
    // Progress is scaled against the length that n bytes would encode to, e.g. n = 3 gives 16.
    const int64_t scale = static_cast<int64_t>(n) * 4 / 3 + 12;
    size_t stored = 0;
    uint32_t bits = 0;
    int held = 0; // bits of 'bits' not yet stored
    for (size_t i = 0; i < text.size(); ++i) {
        const int sextet = SextetOf(static_cast<unsigned char>(text[i]));
        if (sextet < 0) // "=" or a character outside the alphabet
            break;
        // The 16-bit mask loses nothing needed, since at most 12 bits are ever held.
        bits = ((bits << 6) | static_cast<uint32_t>(sextet)) & 0xFFFF;
        held += 6;
        // After the 2nd, 3rd and 4th character of each group of four one more byte is complete.
        if (held >= 8) {
            held -= 8;
            if (stored < out.size())
                out[stored++] = static_cast<char>((bits >> held) & 0xFF);
        }
        Report(progress, static_cast<int>(static_cast<int64_t>(i) * 100 / scale));
    }
    return out;
}

} // namespace

std::string Base64Encode(const void* bytes, size_t length, int* progress)
{
    return Encode(bytes, length, progress);
}
std::string Base64Encode(const void* bytes, size_t length, std::atomic<int>* progress)
{
    return Encode(bytes, length, progress);
}
std::string Base64Encode(const void* bytes, size_t length, std::nullptr_t)
{
    return Encode(bytes, length, static_cast<int*>(nullptr));
}

std::string Base64Decode(const std::string& text, int n, int* progress) { return Decode(text, n, progress); }
std::string Base64Decode(const std::string& text, int n, std::atomic<int>* progress)
{
    return Decode(text, n, progress);
}
std::string Base64Decode(const std::string& text, int n, std::nullptr_t)
{
    return Decode(text, n, static_cast<int*>(nullptr));
}
