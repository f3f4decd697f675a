// Reading an input file on POSIX systems: opened without blocking, checked on the open descriptor.
#include "base/FileReadSystem.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

InputFile::~InputFile()
{
    if (m_file >= 0)
        ::close(static_cast<int>(m_file));
}

bool InputFile::OpenRegular(const std::string& path, FileSharing, FileReadResult& result)
{
    // Non-blocking, so that opening a FIFO with no writer returns at once; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.missing = errno == ENOENT;
        result.reason = std::strerror(errno);
        return false;
    }
    m_file = fd;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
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

bool InputFile::SeekTo(uint64_t offset, FileReadResult& result)
{
    if (::lseek(static_cast<int>(m_file), static_cast<off_t>(offset), SEEK_SET) < 0) {
        result.reason = std::strerror(errno);
        return false;
    }
    return true;
}

bool InputFile::ReadSome(char* buffer, size_t capacity, size_t& got, FileReadResult& result)
{
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(m_file), buffer, capacity);
        if (n >= 0) {
            got = static_cast<size_t>(n);
            return true;
        }
        if (errno != EINTR) {
            result.reason = std::strerror(errno);
            return false;
        }
    }
}
