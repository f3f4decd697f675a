#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The digests the program needs, on each platform's own digest service: CNG (BCrypt) on Windows,
// OpenSSL's libcrypto elsewhere. One implementation file per platform.

using Sha1Digest = std::array<uint8_t, 20>;

// The SHA-1 digest (FIPS 180) of length bytes at data, behind container signatures. False, with
// the digest zeroed, when the digest service fails.
bool Sha1(const void* data, size_t length, Sha1Digest& digest);

// SHA-256 of bytes in lower-case hex: what a file reader read, so that what is recorded of a file
// names exactly the bytes that were loaded. Empty when the digest service fails.
std::string Sha256Text(const void* data, size_t length);

// Lower-case hex of bytes (digests as the history and the tests write them).
std::string HexText(const uint8_t* bytes, size_t length);
