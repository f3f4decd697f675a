// Opening an output file on POSIX systems: without blocking, checked on the open descriptor.
#include "base/FileWrite.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a path that is not a regular file is, in the words a message uses.
std::string NotRegularText(mode_t mode)
{
    if (S_ISDIR(mode))
        return "it is a folder, not a regular file";
    if (S_ISFIFO(mode))
        return "it is a named pipe, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device, not a regular file";
    if (S_ISSOCK(mode))
        return "it is a socket, not a regular file";
    return "it is not a regular file";
}

} // namespace

std::FILE* OpenOutputFile(const std::string& path, FileWriteMode mode, std::string& reason)
{
    // Looked at first, so that a FIFO or a device is named as such rather than by the error its
    // open would give (a FIFO without a reader: "No such device or address").
    struct stat before {};
    if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
        reason = NotRegularText(before.st_mode);
        return nullptr;
    }
    const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                      (mode == FileWriteMode::Append ? O_APPEND : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        reason = errno == EISDIR ? NotRegularText(S_IFDIR) : std::strerror(errno);
        return nullptr;
    }
    // The path may have been replaced between the look and the open: the open file decides.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = ::fstat(fd, &info) == 0 ? NotRegularText(info.st_mode) : std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, mode == FileWriteMode::Append ? "ab" : "wb");
    if (!file) {
        reason = std::strerror(errno);
        ::close(fd);
    }
    return file;
}
