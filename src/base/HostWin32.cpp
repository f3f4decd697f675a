// The computer's name, the user and the state folder on Windows.
#include "base/Host.h"

#include <windows.h>

#include <cstdlib>

std::string HostName()
{
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (!::GetComputerNameA(name, &size))
        return {};
    return std::string(name, size);
}

std::string UserName()
{
    wchar_t name[257] = {};
    DWORD size = sizeof name / sizeof name[0];
    if (!::GetUserNameW(name, &size) || size == 0)
        return {};
    const int wide = static_cast<int>(size - 1); // without the closing zero
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, name, wide, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, name, wide, text.data(), bytes, nullptr, nullptr);
    return text;
}

std::string ProgramStateFolder()
{
    // %LOCALAPPDATA% is per user and per machine, as state that belongs to this computer should be.
    const char* local = std::getenv("LOCALAPPDATA");
    if (local != nullptr && local[0] != '\0')
        return std::string(local) + "\\skymont";
    const char* profile = std::getenv("USERPROFILE");
    if (profile != nullptr && profile[0] != '\0')
        return std::string(profile) + "\\AppData\\Local\\skymont";
    return {};
}

std::string NoStateFolderReason() { return "neither LOCALAPPDATA nor USERPROFILE is set"; }

std::string NativePath(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    if (path.empty())
        return path;
    // The full path as the system opens it: from the current folder (of its drive) when relative,
    // "." and ".." taken out. Paths are UTF-8 here (the program's code page).
    const DWORD size = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::string full(size, '\0');
    const DWORD length = ::GetFullPathNameA(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size)
        return path;
    full.resize(length);
    return full;
}
