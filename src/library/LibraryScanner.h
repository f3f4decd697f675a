#pragma once
#include <string>
#include <string_view>

namespace library {

// Reads a whole library file without ever creating or changing it. False, with a readable
// reason in `error`, when the path does not name a readable regular file.
bool ReadLibraryFile(const std::string& path, std::string& text, std::string& error);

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
