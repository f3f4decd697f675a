// Opening an output file on Windows: the path is opened once, and its type is checked on that
// handle. Consoles, pipes, serial ports, NUL and folders are refused.
#include "base/FileWrite.h"
#include "base/SystemErrorText.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

std::FILE* OpenOutputFile(const std::string& path, FileWriteMode mode, std::string& reason)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = "it is a folder, not a regular file";
        return nullptr;
    }
    const DWORD access = mode == FileWriteMode::Append ? FILE_APPEND_DATA : GENERIC_WRITE;
    HANDLE h = ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             mode == FileWriteMode::Append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        reason = SystemErrorText(::GetLastError());
        return nullptr;
    }
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        reason = "it is a device or a pipe, not a regular file";
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), mode == FileWriteMode::Append ? _O_APPEND : 0);
    if (fd < 0) {
        ::CloseHandle(h);
        reason = "it cannot be opened for writing";
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, mode == FileWriteMode::Append ? "ab" : "wb");
    if (!file) {
        ::_close(fd);
        reason = "it cannot be opened for writing";
    }
    return file;
}
