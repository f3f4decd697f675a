// The computer's name, the state folder and whole-line appends on Windows.
#include "base/Host.h"
#include "base/FileWriteSystem.h"
#include "base/SystemErrorText.h"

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

bool AppendWholeLine(const std::string& path, const std::string& line, std::string& error)
{
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file as it is
    // then. Others may read and append at the same time. (Reading access is for the lock.)
    const HANDLE file = ::CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = SystemErrorText(::GetLastError());
        return false;
    }
    // Appenders take turns through a lock on one byte far beyond any real end of the file, so the
    // line stays one piece even when WriteFile must be called again for a part the system did not
    // take at once. Locking the file's content instead would make readers fail meanwhile.
    OVERLAPPED turn{};
    turn.OffsetHigh = 0x7FFFFFFF;
    const bool locked = ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != FALSE;
    bool ok = WriteAll(reinterpret_cast<std::intptr_t>(file), line, error);
    if (locked) {
        OVERLAPPED unlock{};
        unlock.OffsetHigh = 0x7FFFFFFF;
        ::UnlockFileEx(file, 0, 1, 0, &unlock);
    }
    if (!::CloseHandle(file) && ok) {
        error = SystemErrorText(::GetLastError());
        ok = false;
    }
    return ok;
}
