// The computer's name, the user and the state folder on POSIX systems.
#include "base/Host.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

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

std::string NativePath(std::string path)
{
    if (path.empty() || path.front() == '/')
        return path;
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path absolute = fs::absolute(fs::path(path), error);
    if (error || !absolute.has_filename())
        return path;
    // The folders resolved by the system, so that ".." means what it means to the system when a
    // folder on the way is a link; the name itself as it was written (a link named so stays
    // named so).
    const fs::path folder = fs::weakly_canonical(absolute.parent_path(), error);
    if (error)
        return path;
    return (folder / absolute.filename()).string();
}
