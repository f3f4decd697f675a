// Reading an input file on Windows: the path is opened once (folders included, so that they can be
// told apart), and its type and size are checked on that handle before a byte is read. Pipes,
// consoles and devices are refused as not regular.
#include "base/FileReadSystem.h"
#include "base/SystemErrorText.h"

#include <windows.h>

namespace {

HANDLE Native(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }

} // namespace

InputFile::~InputFile()
{
    if (Native(m_file) != INVALID_HANDLE_VALUE)
        ::CloseHandle(Native(m_file));
}

bool InputFile::OpenRegular(const std::string& path, FileSharing sharing, FileReadResult& result)
{
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder open, to be refused below as not regular rather
    // than as unreadable. With sharing allowed, others may go on reading and writing the file
    // meanwhile.
    const DWORD share = sharing == FileSharing::None ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        result.missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        result.reason = FileErrorText(error);
        return false;
    }
    m_file = reinterpret_cast<std::intptr_t>(file);
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        result.outcome = FileRead::NotRegular; // a pipe, a console, a serial port, NUL ...
        return false;
    }
    if (!::GetFileInformationByHandle(file, &info)) {
        result.reason = FileErrorText(::GetLastError());
        return false;
    }
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        result.outcome = FileRead::NotRegular;
        return false;
    }
    result.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return true;
}

bool InputFile::SeekTo(uint64_t offset, FileReadResult& result)
{
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(Native(m_file), to, nullptr, FILE_BEGIN)) {
        result.reason = FileErrorText(::GetLastError());
        return false;
    }
    return true;
}

bool InputFile::ReadSome(char* buffer, size_t capacity, size_t& got, FileReadResult& result)
{
    DWORD read = 0;
    if (!::ReadFile(Native(m_file), buffer, static_cast<DWORD>(capacity), &read, nullptr)) {
        result.reason = FileErrorText(::GetLastError());
        return false;
    }
    got = read;
    return true;
}
