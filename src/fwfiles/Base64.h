#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// Base64 (standard alphabet, "=" padding) for the binary images and signatures carried in
// descriptor containers. Both directions can report a percentage while they run.

// Encodes length bytes. After input byte k (from 1) the progress becomes k * 100 / length.
// Empty input gives empty text.
std::string Base64Encode(const void* bytes, size_t length, int* progress = nullptr);
std::string Base64Encode(const void* bytes, size_t length, std::atomic<int>* progress);
std::string Base64Encode(const void* bytes, size_t length, std::nullptr_t);
inline std::string Base64Encode(const std::string& bytes, int* progress = nullptr)
{
    return Base64Encode(bytes.data(), bytes.size(), progress);
}

// Decodes into exactly n bytes (zero-filled; an n below 0 gives none). Decoding stops at the end
// of the text, at the first "=" or at the first character outside the alphabet (a line break
// therefore ends it); bytes past n are dropped, bytes never produced stay zero. An early stop is
// not reported. For character i (from 0) the progress becomes i * 100 / (n * 4 / 3 + 12).
std::string Base64Decode(const std::string& text, int n, int* progress = nullptr);
std::string Base64Decode(const std::string& text, int n, std::atomic<int>* progress);
std::string Base64Decode(const std::string& text, int n, std::nullptr_t);
