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

// SHA-256 of a file's bytes in lower-case hex, for the upload history; nothing when the file
// cannot be read whole or the digest service fails. The file is read as the file readers read it
// (ReadInputFile): only a regular file of at most `limit` bytes, so a FIFO, a device or a huge
// file is refused at once instead of blocking or being read without end.
std::optional<std::string> FileSha256(const std::string& path, uint64_t limit);

// Lower-case hex of bytes (digests as the history and the tests write them).
std::string HexText(const uint8_t* bytes, size_t length);
