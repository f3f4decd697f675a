#pragma once

// A firmware image fits a buffer of this many bytes (131072) ...
inline constexpr int kImageCapacity = 0x20000;
// ... and travels, and is scrambled, in blocks of this many bytes.
inline constexpr int kBlockSize = 256;
