/*
 * Formats in two snprintf passes: the first measures the text, the second writes it into a string
 * sized to fit.
 */
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

// printf-style formatting of a text into a std::string.
template <typename... Args>
std::string Format(std::string_view format, Args... args)
{
    const std::string fmt(format);
    const int n = std::snprintf(nullptr, 0, fmt.c_str(), args...);
    if (n <= 0)
        return std::string();
    // The extra byte holds snprintf's closing zero, which the resize drops; n = 5 gives a 6-byte
    // buffer cut back to 5.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), fmt.c_str(), args...);
    out.resize(static_cast<size_t>(n));
    return out;
}
