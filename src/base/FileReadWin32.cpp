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

// Opens `path` for reading and checks it on the handle: true when it is a regular file, with
// result.size its size. Otherwise result says why and the handle is not to be read.
bool OpenRegular(const std::string& path, FileSharing sharing, Handle& file, FileReadResult& result)
{
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder open, to be refused below as not regular rather
    // than as unreadable. With sharing allowed, others may go on reading and writing the file
    // meanwhile.
    const DWORD share = sharing == FileSharing::None ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    file.h = ::CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
    if (file.h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        result.missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        result.reason = ReasonText(error);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file.h) != FILE_TYPE_DISK) {
        result.outcome = FileRead::NotRegular; // a pipe, a console, a serial port, NUL ...
        return false;
    }
    if (!::GetFileInformationByHandle(file.h, &info)) {
        result.reason = ReasonText(::GetLastError());
        return false;
    }
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        result.outcome = FileRead::NotRegular;
        return false;
    }
    result.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return true;
}

// Reads from the handle's position to the end, at most `limit` bytes; false with result.reason
// set on a read error, and with TooLarge when there was more than `limit`.
bool ReadToEnd(const Handle& file, uint64_t limit, std::string& content, FileReadResult& result)
{
    char buffer[8192];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.h, buffer, sizeof buffer, &got, nullptr)) {
            result.reason = ReasonText(::GetLastError());
            return false;
        }
        if (got == 0)
            return true;
        content.append(buffer, got);
        // A file that grows while it is read is held to the same limit.
        if (content.size() > limit) {
            result.size = content.size();
            result.outcome = FileRead::TooLarge;
            return false;
        }
    }
}

} // namespace

FileReadResult ReadInputFile(const std::string& path, uint64_t limit, std::string& content, FileSharing sharing)
{
    FileReadResult result;
    Handle file{INVALID_HANDLE_VALUE};
    if (!OpenRegular(path, sharing, file, result))
        return result;
    if (result.size > limit) {
        result.outcome = FileRead::TooLarge;
        return result;
    }
    std::string read;
    read.reserve(static_cast<size_t>(result.size));
    if (!ReadToEnd(file, limit, read, result))
        return result;
    content = std::move(read);
    result.outcome = FileRead::Read;
    result.size = content.size();
    return result;
}

FileReadResult ReadInputFileTail(const std::string& path, uint64_t limit, std::string& content, uint64_t& skipped)
{
    FileReadResult result;
    skipped = 0;
    Handle file{INVALID_HANDLE_VALUE};
    if (!OpenRegular(path, FileSharing::Allowed, file, result))
        return result;
    // One byte before the part kept tells whether that part begins a line.
    const uint64_t size = result.size;
    const uint64_t start = size > limit ? size - limit - 1 : 0;
    if (start > 0) {
        LARGE_INTEGER to{};
        to.QuadPart = static_cast<LONGLONG>(start);
        if (!::SetFilePointerEx(file.h, to, nullptr, FILE_BEGIN)) {
            result.reason = ReasonText(::GetLastError());
            return result;
        }
    }
    std::string read;
    read.reserve(static_cast<size_t>(size - start));
    // Lines appended meanwhile are left for the next read.
    if (!ReadToEnd(file, size - start, read, result)) {
        if (result.outcome != FileRead::TooLarge)
            return result;
        read.resize(static_cast<size_t>(size - start));
    }
    size_t cut = 0;
    if (size > limit) {
        const size_t lineEnd = read.find('\n');
        cut = lineEnd == std::string::npos ? read.size() : lineEnd + 1;
    }
    skipped = start + cut;
    content = read.substr(cut);
    result.outcome = FileRead::Read;
    result.size = size;
    return result;
}
