#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

using Sha1Digest = std::array<uint8_t, 20>;

// The SHA-1 digest (FIPS 180) of length bytes at data: the system's own CNG (BCrypt) on Windows,
// libcrypto elsewhere. False, with the digest zeroed, when the digest service fails.
bool Sha1(const void* data, size_t length, Sha1Digest& digest);
