#pragma once
#include <string>

// The text after the last "\" or "/" of a path (the whole text when there is none), so that
// Linux paths and names typed the Windows way both give the file's own name.
inline std::string FileNameOf(const std::string& path)
{
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}
