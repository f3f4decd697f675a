// Reading an input file on POSIX systems: opened without blocking, checked on the open descriptor.
#include "base/FileRead.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace

FileReadResult ReadInputFile(const std::string& path, uint64_t limit, std::string& content, FileSharing)
{
    FileReadResult result;
    // Non-blocking, so that opening a FIFO with no writer returns at once; it is refused below.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0) {
        result.reason = std::strerror(errno);
        return result;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        result.reason = std::strerror(errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.outcome = FileRead::NotRegular;
        return result;
    }
    result.size = static_cast<uint64_t>(info.st_size);
    if (result.size > limit) {
        result.outcome = FileRead::TooLarge;
        return result;
    }
    content.clear();
    content.reserve(static_cast<size_t>(result.size));
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result.reason = std::strerror(errno);
            content.clear();
            return result;
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<size_t>(got));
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
