#pragma once
#include <string>
#include <string_view>

namespace library {

// The largest library file: 512 pages hold at most 16384 two-byte values, a row has at most
// three unused words per value, and 64 characters per token (at most 49, and the white space after
// it) gives 65536 x 64 bytes.
inline constexpr unsigned long long kLibraryFileLimit = 65536ull * 64;

// How reading a library file ended.
enum class LibraryRead { Read, CannotOpen, TooLarge };

// Reads a whole library file without ever creating or changing it. CannotOpen, with a readable
// reason in `error`, when the path does not name a readable regular file; TooLarge (nothing read)
// when the file is larger than kLibraryFileLimit, with its size in `size`.
LibraryRead ReadLibraryFile(const std::string& path, std::string& text, std::string& error, unsigned long long& size);

// Splits a library text into whitespace-separated tokens; line breaks are ordinary white space.
// Keeps the line number so that a message can say where a token is (or where the text ended).
class LibraryScanner {
public:
    explicit LibraryScanner(std::string text) : m_text(std::move(text)) {}

    // The next token; false at the end of the text.
    bool Next(std::string_view& token);
    // Line of the last token returned, or the last line once the text has ended.
    int Line() const { return m_line; }

private:
    std::string m_text;
    size_t m_pos = 0;
    int m_line = 1;
};

// A decimal integer token: an optional sign and digits, nothing else, within 32 bits
// (signed or unsigned); the result keeps its low 32 bits.
bool ParseNumber(std::string_view token, int32_t& value);

} // namespace library
