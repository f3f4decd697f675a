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

// Opens `path` for reading and checks it on the descriptor: true when it is a regular file, with
// result.size its size. Otherwise result says why and the descriptor is not to be read.
bool OpenRegular(const std::string& path, Descriptor& file, FileReadResult& result)
{
    // Non-blocking, so that opening a FIFO with no writer returns at once; it is refused below.
    file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0) {
        result.missing = errno == ENOENT;
        result.reason = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        result.reason = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        result.outcome = FileRead::NotRegular;
        return false;
    }
    result.size = static_cast<uint64_t>(info.st_size);
    return true;
}

// Reads from the descriptor's position to the end, at most `limit` bytes; false with
// result.reason set on a read error, and with TooLarge when there was more than `limit`.
bool ReadToEnd(const Descriptor& file, uint64_t limit, std::string& content, FileReadResult& result)
{
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            result.reason = std::strerror(errno);
            return false;
        }
        if (got == 0)
            return true;
        content.append(buffer, static_cast<size_t>(got));
        // A file that grows while it is read is held to the same limit.
        if (content.size() > limit) {
            result.size = content.size();
            result.outcome = FileRead::TooLarge;
            return false;
        }
    }
}

} // namespace

FileReadResult ReadInputFile(const std::string& path, uint64_t limit, std::string& content, FileSharing)
{
    FileReadResult result;
    Descriptor file{-1};
    if (!OpenRegular(path, file, result))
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
    Descriptor file{-1};
    if (!OpenRegular(path, file, result))
        return result;
    // One byte before the part kept tells whether that part begins a line.
    const uint64_t size = result.size;
    const uint64_t start = size > limit ? size - limit - 1 : 0;
    if (start > 0 && ::lseek(file.fd, static_cast<off_t>(start), SEEK_SET) < 0) {
        result.reason = std::strerror(errno);
        return result;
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
