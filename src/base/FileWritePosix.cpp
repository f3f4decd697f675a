// Writing an output file on POSIX systems: opened without blocking and without truncating, checked
// on the open descriptor, and only then emptied and written.
#include "base/FileWrite.h"
#include "base/FileWriteSystem.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ErrorText(int number) { return std::error_code(number, std::generic_category()).message(); }

// What a path that is no regular file is, for the message.
std::string NotRegularText(mode_t mode)
{
    if (S_ISDIR(mode))
        return "it is a folder, not a file";
    if (S_ISFIFO(mode))
        return "it is a named pipe, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device, not a file";
    if (S_ISSOCK(mode))
        return "it is a socket, not a file";
    return "it is not a regular file";
}

} // namespace

bool WriteAll(std::intptr_t file, const std::string& data, std::string& error)
{
    const int fd = static_cast<int>(file);
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? ErrorText(errno) : "nothing was written";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteOutputFile(const std::string& path, const std::string& content, std::string& error)
{
    // Told apart before the open, for a clear reason: opening a folder for writing fails with
    // EISDIR, a pipe without reader with ENXIO. The open file is checked again below.
    struct stat before {};
    if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
        error = NotRegularText(before.st_mode);
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno == EISDIR ? NotRegularText(S_IFDIR) : ErrorText(errno);
        return false;
    }
    struct Closer {
        int fd;
        ~Closer()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } file{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = ErrorText(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = NotRegularText(info.st_mode);
        return false;
    }
    if (::ftruncate(fd, 0) != 0) {
        error = ErrorText(errno);
        return false;
    }
    if (!WriteAll(fd, content, error))
        return false;
    file.fd = -1;
    if (::close(fd) != 0) {
        error = ErrorText(errno);
        return false;
    }
    return true;
}

std::FILE* AppendOutputFile(const std::string& path, std::string& error)
{
    struct stat before {};
    if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode)) {
        error = NotRegularText(before.st_mode);
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno == EISDIR ? NotRegularText(S_IFDIR) : ErrorText(errno);
        return nullptr;
    }
    // The path may have been replaced between the look and the open: the open file decides.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = ::fstat(fd, &info) == 0 ? NotRegularText(info.st_mode) : ErrorText(errno);
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "ab");
    if (!file) {
        error = ErrorText(errno);
        ::close(fd);
    }
    return file;
}
