// The system's part of writing a file on POSIX systems: every open without blocking and without a
// controlling terminal, every check on the open descriptor.
#include "base/FileWriteSystem.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace output {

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

int Fd(std::intptr_t file) { return static_cast<int>(file); }

} // namespace

bool IdentityOfPath(const std::string& path, Identity& identity)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    return true;
}

bool IdentityOfFile(std::intptr_t file, Identity& identity)
{
    struct stat info {};
    if (::fstat(Fd(file), &info) != 0)
        return false;
    identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    return true;
}

bool CheckBeforeOpen(const std::string& path, std::string& error)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        error = NotRegularText(info.st_mode);
        return false;
    }
    return true;
}

bool OpenForAppend(const std::string& path, std::intptr_t& file, bool& created, std::string& error)
{
    // Told apart from an existing file, so that a file this open made can be taken back. Neither
    // open blocks: a named pipe put there meanwhile is refused below, not waited on.
    // Read access lets the end of the file be looked at; a file that may only be written is
    // appended to without that look.
    constexpr int kFlags = O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path.c_str(), kFlags | O_RDWR | O_CREAT | O_EXCL, 0644);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) {
        fd = ::open(path.c_str(), kFlags | O_RDWR);
        if (fd < 0 && errno == EACCES)
            fd = ::open(path.c_str(), kFlags | O_WRONLY);
    }
    if (fd < 0) {
        error = errno == EISDIR ? NotRegularText(S_IFDIR) : ErrorText(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = ::fstat(fd, &info) == 0 ? NotRegularText(info.st_mode) : ErrorText(errno);
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file = fd;
    return true;
}

std::string ReplaceTarget(const std::string& path)
{
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

bool CreateBeside(const std::string& target, std::string& temp, std::intptr_t& file, std::string& error)
{
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        error = ErrorText(errno);
        return false;
    }
    temp = pattern;
    file = fd;
    return true;
}

bool WriteAll(std::intptr_t file, const std::string& data, std::string& error)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(Fd(file), data.data() + done, data.size() - done);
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

bool LockAppends(std::intptr_t file)
{
    // O_APPEND makes each write land at the end as one piece; the lock also covers a write the
    // kernel cut short, which is finished before anyone else may append, and the look at the end.
    int result;
    do
        result = ::flock(Fd(file), LOCK_EX);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

void UnlockAppends(std::intptr_t file) { ::flock(Fd(file), LOCK_UN); }

bool EndsInsideALine(std::intptr_t file)
{
    struct stat info {};
    if (::fstat(Fd(file), &info) != 0 || info.st_size <= 0)
        return false;
    char last = '\n';
    ssize_t n;
    do
        n = ::pread(Fd(file), &last, 1, info.st_size - 1);
    while (n < 0 && errno == EINTR);
    return n == 1 && last != '\n';
}

bool Settle(std::intptr_t file, const std::string& target, std::string& error)
{
    // A new file gets what an ordinary create would give it, a replaced one keeps its own. (The
    // creation mask can only be read by setting it; that is done once.)
    static const mode_t mask = [] {
        const mode_t m = ::umask(022);
        ::umask(m);
        return m;
    }();
    struct stat info {};
    const mode_t mode = ::stat(target.c_str(), &info) == 0 ? (info.st_mode & 07777) : (0644 & ~mask);
    if (::fchmod(Fd(file), mode) != 0 || ::fsync(Fd(file)) != 0) {
        error = ErrorText(errno);
        return false;
    }
    return true;
}

bool Close(std::intptr_t file, std::string& error)
{
    if (::close(Fd(file)) != 0) {
        error = ErrorText(errno);
        return false;
    }
    return true;
}

bool RenameOver(const std::string& from, const std::string& to, std::string& error)
{
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error = ErrorText(errno);
        return false;
    }
    return true;
}

void Remove(const std::string& path) { ::unlink(path.c_str()); }

} // namespace output
