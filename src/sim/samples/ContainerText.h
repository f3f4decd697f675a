#pragma once
// The two texts that make a descriptor container of a test file: the Base64 form of the stored
// image and its signature. Used by the sample generator and the benchmark, which write .fwx files;
// the tool itself only reads and verifies containers.
#include <openssl/evp.h>

#include <cstdint>
#include <string>

namespace sample {

inline std::string Base64(const std::string& in)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const uint32_t v = static_cast<uint8_t>(in[i]) << 16 | static_cast<uint8_t>(in[i + 1]) << 8 |
                           static_cast<uint8_t>(in[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < in.size()) {
        uint32_t v = static_cast<uint8_t>(in[i]) << 16;
        if (i + 1 < in.size())
            v |= static_cast<uint8_t>(in[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// A container's signature: SHA-1 of its Base64 text, cut before the digest's first zero byte,
// in Base64.
inline std::string Signature(const std::string& encoded)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(encoded.data(), encoded.size(), digest, &length, EVP_sha1(), nullptr);
    std::string kept;
    for (unsigned int i = 0; i < length && digest[i] != 0; ++i)
        kept += static_cast<char>(digest[i]);
    return Base64(kept);
}

} // namespace sample
