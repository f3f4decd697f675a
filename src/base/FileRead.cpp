#include "base/FileRead.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <filesystem>
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32

FileReadResult ReadInputFile(const std::string& path, uint64_t limit, std::string& content)
{
    FileReadResult result;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) {
        result.reason = ec.message();
        return result;
    }
    if (!std::filesystem::is_regular_file(status)) {
        result.outcome = FileRead::NotRegular;
        return result;
    }
    result.size = std::filesystem::file_size(path, ec);
    if (!ec && result.size > limit) {
        result.outcome = FileRead::TooLarge;
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.reason = std::strerror(errno);
        return result;
    }
    content.clear();
    char buffer[8192];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        content.append(buffer, static_cast<size_t>(in.gcount()));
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

#else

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

FileReadResult ReadInputFile(const std::string& path, uint64_t limit, std::string& content)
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

#endif
