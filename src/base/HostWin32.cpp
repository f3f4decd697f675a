// The computer's name, the state folder and whole-line appends on Windows.
#include "base/Host.h"

#include <windows.h>

#include <cstdlib>

namespace {

// The system's text for an error code, without the line end it comes with.
std::string ErrorText(DWORD error)
{
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr)
        ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(error) : message;
}

} // namespace

std::string HostName()
{
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (!::GetComputerNameA(name, &size))
        return {};
    return std::string(name, size);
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
        error = ErrorText(::GetLastError());
        return false;
    }
    // Appenders take turns through a lock on one byte far beyond any real end of the file, so the
    // line stays one piece even when WriteFile must be called again for a part the system did not
    // take at once. Locking the file's content instead would make readers fail meanwhile.
    OVERLAPPED turn{};
    turn.OffsetHigh = 0x7FFFFFFF;
    const bool locked = ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != FALSE;
    size_t done = 0;
    bool ok = true;
    while (done < line.size()) {
        const DWORD chunk = static_cast<DWORD>(line.size() - done > 0x40000000u ? 0x40000000u : line.size() - done);
        DWORD written = 0;
        if (!::WriteFile(file, line.data() + done, chunk, &written, nullptr)) {
            error = ErrorText(::GetLastError());
            ok = false;
            break;
        }
        if (written == 0) {
            error = "nothing was written";
            ok = false;
            break;
        }
        done += written;
    }
    if (locked) {
        OVERLAPPED unlock{};
        unlock.OffsetHigh = 0x7FFFFFFF;
        ::UnlockFileEx(file, 0, 1, 0, &unlock);
    }
    if (!::CloseHandle(file) && ok) {
        error = ErrorText(::GetLastError());
        ok = false;
    }
    return ok;
}
