// Reading an input file on Windows: the path is opened once (folders included, so that they can be
// told apart), and its type and size are checked on that handle before a byte is read. Pipes,
// consoles and devices are refused as not regular.
#include "base/FileRead.h"
#include "base/SystemErrorText.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

namespace {

struct Handle {
    HANDLE h;
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    }
};

// The reason a file cannot be read, in the same words as on other systems where there are such
// words, else the system's own.
std::string ReasonText(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return std::strerror(EACCES);
    default:
        break;
    }
    return SystemErrorText(error);
}

} // namespace

FileReadResult ReadInputFile(const std::string& path, uint64_t limit, std::string& content, FileSharing sharing)
{
    FileReadResult result;
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder open, to be refused below as not regular rather
    // than as unreadable. With sharing allowed, others may go on reading and writing the file
    // meanwhile.
    const DWORD share = sharing == FileSharing::None ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    Handle file{::CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) {
        result.reason = ReasonText(::GetLastError());
        return result;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file.h) != FILE_TYPE_DISK) {
        result.outcome = FileRead::NotRegular; // a pipe, a console, a serial port, NUL ...
        return result;
    }
    if (!::GetFileInformationByHandle(file.h, &info)) {
        result.reason = ReasonText(::GetLastError());
        return result;
    }
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        result.outcome = FileRead::NotRegular;
        return result;
    }
    result.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (result.size > limit) {
        result.outcome = FileRead::TooLarge;
        return result;
    }
    content.clear();
    content.reserve(static_cast<size_t>(result.size));
    char buffer[8192];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.h, buffer, sizeof buffer, &got, nullptr)) {
            result.reason = ReasonText(::GetLastError());
            content.clear();
            return result;
        }
        if (got == 0)
            break;
        content.append(buffer, got);
        // A file that grows while it is read is held to the same limit.
        if (content.size() > limit) {
            result.size = content.size();
            result.outcome = FileRead::TooLarge;
            content.clear();
            return result;
        }
    }
    result.outcome = FileRead::Read;
    result.size = content.size();
    return result;
}
