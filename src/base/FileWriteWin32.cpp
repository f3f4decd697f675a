// Writing an output file on Windows: opened without truncating, checked on the handle (a disk
// file, no folder), and only then emptied and written.
#include "base/FileWrite.h"
#include "base/FileWriteSystem.h"
#include "base/SystemErrorText.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace {

struct Handle {
    HANDLE h;
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    }
};

} // namespace

bool WriteAll(std::intptr_t file, const std::string& data, std::string& error)
{
    const HANDLE h = reinterpret_cast<HANDLE>(file);
    size_t done = 0;
    while (done < data.size()) {
        const DWORD chunk = static_cast<DWORD>(data.size() - done > 0x40000000u ? 0x40000000u : data.size() - done);
        DWORD written = 0;
        if (!::WriteFile(h, data.data() + done, chunk, &written, nullptr)) {
            error = SystemErrorText(::GetLastError());
            return false;
        }
        if (written == 0) {
            error = "nothing was written";
            return false;
        }
        done += written;
    }
    return true;
}

bool WriteOutputFile(const std::string& path, const std::string& content, std::string& error)
{
    // A folder cannot be opened for writing; told apart first for a clear reason.
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "it is a folder, not a file";
        return false;
    }
    Handle file{::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) {
        error = FileErrorText(::GetLastError());
        return false;
    }
    const DWORD type = ::GetFileType(file.h);
    if (type == FILE_TYPE_PIPE) {
        error = "it is a named pipe, not a file";
        return false;
    }
    if (type != FILE_TYPE_DISK) {
        error = "it is a device, not a file"; // a console, a serial port, NUL ...
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.h, &info)) {
        error = SystemErrorText(::GetLastError());
        return false;
    }
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        error = "it is not a regular file";
        return false;
    }
    if (!::SetEndOfFile(file.h)) { // at the start: emptied
        error = SystemErrorText(::GetLastError());
        return false;
    }
    if (!WriteAll(reinterpret_cast<std::intptr_t>(file.h), content, error))
        return false;
    const HANDLE h = file.h;
    file.h = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(h)) {
        error = SystemErrorText(::GetLastError());
        return false;
    }
    return true;
}

std::FILE* AppendOutputFile(const std::string& path, std::string& error)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "it is a folder, not a file";
        return nullptr;
    }
    HANDLE h = ::CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = FileErrorText(::GetLastError());
        return nullptr;
    }
    const DWORD type = ::GetFileType(h);
    if (type != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        error = type == FILE_TYPE_PIPE ? "it is a named pipe, not a file" : "it is a device, not a file";
        return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND);
    if (fd < 0) {
        ::CloseHandle(h);
        error = "it cannot be opened for writing";
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "ab");
    if (!file) {
        ::_close(fd);
        error = "it cannot be opened for writing";
    }
    return file;
}
