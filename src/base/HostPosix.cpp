// The computer's name, the state folder and whole-line appends on POSIX systems.
#include "base/Host.h"
#include "base/FileWriteSystem.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace {

// The text of an error number (thread-safe, unlike strerror).
std::string ErrorText(int number) { return std::error_code(number, std::generic_category()).message(); }

} // namespace

std::string HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string UserName()
{
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    const char* env = std::getenv("USER");
    return env != nullptr ? env : "";
}

std::string ProgramStateFolder()
{
    // A relative XDG_STATE_HOME is invalid and ignored, as the base directory rules say.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/skymont";
    std::string home;
    if (const char* env = std::getenv("HOME"); env != nullptr && env[0] != '\0') {
        home = env;
    } else {
        passwd entry{};
        passwd* found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    if (home.empty())
        return {};
    return home + "/.local/state/skymont";
}

std::string NoStateFolderReason() { return "neither XDG_STATE_HOME nor HOME is set"; }

bool AppendWholeLine(const std::string& path, const std::string& line, std::string& error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = ErrorText(errno);
        return false;
    }
    // O_APPEND makes each write land at the end as one piece; the lock also covers a write the
    // kernel cut short, which is finished before anyone else may append.
    const bool locked = ::flock(fd, LOCK_EX) == 0;
    bool ok = WriteAll(fd, line, error);
    if (locked)
        ::flock(fd, LOCK_UN);
    if (::close(fd) != 0 && ok) {
        error = ErrorText(errno);
        ok = false;
    }
    return ok;
}
