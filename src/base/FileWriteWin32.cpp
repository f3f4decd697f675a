// The system's part of writing a file on Windows: every handle checked for a disk file (no pipe,
// console, serial port or NUL) before a byte is written.
#include "base/FileWriteSystem.h"
#include "base/SystemErrorText.h"

#include <windows.h>

namespace output {

namespace {

HANDLE Native(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }

// Why an open handle is no regular file; empty when it is one.
std::string NotRegularText(HANDLE h)
{
    const DWORD type = ::GetFileType(h);
    if (type == FILE_TYPE_PIPE)
        return "it is a named pipe, not a file";
    if (type != FILE_TYPE_DISK)
        return "it is a device, not a file"; // a console, a serial port, NUL ...
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info))
        return SystemErrorText(::GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return "it is a folder, not a file";
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0)
        return "it is a device, not a file";
    return {};
}

// Opens what is at `path` for nothing but asking about it (folders included).
HANDLE OpenToAsk(const std::string& path)
{
    return ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

bool IdentityOfFile(std::intptr_t file, Identity& identity)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(Native(file)) != FILE_TYPE_DISK || !::GetFileInformationByHandle(Native(file), &info))
        return false;
    identity = {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

bool IdentityOfPath(const std::string& path, Identity& identity)
{
    const HANDLE h = OpenToAsk(path);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool known = IdentityOfFile(reinterpret_cast<std::intptr_t>(h), identity);
    ::CloseHandle(h);
    return known;
}

bool CheckBeforeOpen(const std::string& path, std::string& error)
{
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "it is a folder, not a file";
        return false;
    }
    const HANDLE h = OpenToAsk(path);
    if (h == INVALID_HANDLE_VALUE)
        return true; // missing, or refused by the open that follows with the system's reason
    error = NotRegularText(h);
    ::CloseHandle(h);
    return error.empty();
}

bool OpenForAppend(const std::string& path, std::intptr_t& file, bool& created, std::string& error)
{
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file as it is
    // then. Others may read and append at the same time. (Reading access is for the lock and for
    // the look at the last byte.)
    constexpr DWORD kAccess = FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE;
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE h = ::CreateFileA(path.c_str(), kAccess, kShare, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    created = h != INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS)
        h = ::CreateFileA(path.c_str(), kAccess, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = FileErrorText(::GetLastError());
        return false;
    }
    error = NotRegularText(h);
    if (!error.empty()) {
        ::CloseHandle(h);
        return false;
    }
    file = reinterpret_cast<std::intptr_t>(h);
    return true;
}

std::string ReplaceTarget(const std::string& path) { return path; }

bool CreateBeside(const std::string& target, std::string& temp, std::intptr_t& file, std::string& error)
{
    const size_t slash = target.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const DWORD process = ::GetCurrentProcessId();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = folder + "~" + name + "." + std::to_string(process) + "." +
                                      std::to_string(::GetTickCount() + attempt) + ".tmp";
        const HANDLE h = ::CreateFileA(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            temp = candidate;
            file = reinterpret_cast<std::intptr_t>(h);
            return true;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS) {
            error = FileErrorText(::GetLastError());
            return false;
        }
    }
    error = FileErrorText(ERROR_FILE_EXISTS);
    return false;
}

bool WriteAll(std::intptr_t file, const std::string& data, std::string& error)
{
    size_t done = 0;
    while (done < data.size()) {
        const DWORD chunk = static_cast<DWORD>(data.size() - done > 0x40000000u ? 0x40000000u : data.size() - done);
        DWORD written = 0;
        if (!::WriteFile(Native(file), data.data() + done, chunk, &written, nullptr)) {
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

// Appenders take turns through a lock on one byte far beyond any real end of the file, so the
// line stays one piece even when WriteFile must be called again for a part the system did not
// take at once. Locking the file's content instead would make readers fail meanwhile.
constexpr DWORD kTurnOffsetHigh = 0x7FFFFFFF;

bool LockAppends(std::intptr_t file)
{
    OVERLAPPED turn{};
    turn.OffsetHigh = kTurnOffsetHigh;
    return ::LockFileEx(Native(file), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != FALSE;
}

void UnlockAppends(std::intptr_t file)
{
    OVERLAPPED turn{};
    turn.OffsetHigh = kTurnOffsetHigh;
    ::UnlockFileEx(Native(file), 0, 1, 0, &turn);
}

bool EndsInsideALine(std::intptr_t file)
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(Native(file), &size) || size.QuadPart <= 0)
        return false;
    // A read at an offset: the appends go to the end whatever the handle's position.
    const uint64_t at = static_cast<uint64_t>(size.QuadPart - 1);
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    char last = '\n';
    DWORD read = 0;
    return ::ReadFile(Native(file), &last, 1, &read, &where) && read == 1 && last != '\n';
}

bool Settle(std::intptr_t file, const std::string&, std::string& error)
{
    if (!::FlushFileBuffers(Native(file))) {
        error = SystemErrorText(::GetLastError());
        return false;
    }
    return true;
}

bool Close(std::intptr_t file, std::string& error)
{
    if (!::CloseHandle(Native(file))) {
        error = SystemErrorText(::GetLastError());
        return false;
    }
    return true;
}

bool RenameOver(const std::string& from, const std::string& to, std::string& error)
{
    if (!::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = FileErrorText(::GetLastError());
        return false;
    }
    return true;
}

void Remove(const std::string& path) { ::DeleteFileA(path.c_str()); }

} // namespace output
