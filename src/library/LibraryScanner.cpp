/*
 * Reads a library file whole within kLibraryFileLimit and turns its text into tokens and numbers:
 * ReadLibraryFile maps the file reader's outcome onto LibraryRead, LibraryScanner::Next hands out
 * one token at a time while counting line breaks, and ParseNumber converts a token to 32 bits.
 */
#include "library/LibraryScanner.h"

#include <cstdint>

#include "base/FileRead.h"

namespace library {

namespace {
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
} // namespace

LibraryRead ReadLibraryFile(const std::string& path, std::string& text, std::string& error, unsigned long long& size)
{
    const FileReadResult read = ReadInputFile(path, kLibraryFileLimit, text);
    size = read.size;
    switch (read.outcome) {
    case FileRead::Read: return LibraryRead::Read;
    case FileRead::TooLarge: return LibraryRead::TooLarge;
    case FileRead::NotRegular: error = "not a regular file"; return LibraryRead::CannotOpen;
    case FileRead::CannotOpen: error = read.reason; return LibraryRead::CannotOpen;
    }
    return LibraryRead::CannotOpen;
}

bool LibraryScanner::Next(std::string_view& token)
{
    // Newlines are counted only while skipping white space, so trailing line breaks still advance
    // m_line after the last token.
    while (m_pos < m_text.size() && IsSpace(m_text[m_pos])) {
        if (m_text[m_pos] == '\n')
            ++m_line;
        ++m_pos;
    }
    if (m_pos >= m_text.size())
        return false;
    const size_t start = m_pos;
    while (m_pos < m_text.size() && !IsSpace(m_text[m_pos]))
        ++m_pos;
    // The view points into m_text, so it stays valid only as long as the scanner does.
    token = std::string_view(m_text).substr(start, m_pos - start);
    return true;
}

bool ParseNumber(std::string_view token, int32_t& value)
{
    bool negative = false;
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
        negative = token[0] == '-';
        token.remove_prefix(1);
    }
    if (token.empty())
        return false;
    int64_t magnitude = 0;
    for (char c : token) {
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + (c - '0');
        // Checking after each digit keeps magnitude within int64_t.
        if (magnitude > UINT32_MAX)
            return false;
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue < INT32_MIN)
        return false;
    // For example, "4294967295" passes and becomes -1, "-2147483648" passes, and "-2147483649" is
    // refused at the check above.
    value = static_cast<int32_t>(static_cast<uint32_t>(signedValue));
    return true;
}

} // namespace library
