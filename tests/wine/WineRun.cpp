/*
 * Starts Windows programs through the Wine loader as child processes, with a pipe to each one's
 * standard input and one from its standard output. It also maps a COM port of the prefix to a
 * Linux path through a symlink under the prefix's dosdevices. The loader, prefix and program
 * folder come from environment variables and are empty when unset. A Program forks and execs in
 * its constructor; Line and Send then talk to it, and Wait collects its exit status.
 */
#include "WineRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace wine {

namespace {

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

std::string Loader() { return Variable("SKYMONT_WINE"); }
std::string Prefix() { return Variable("WINEPREFIX"); }
std::string WindowsBin() { return Variable("SKYMONT_WIN_BIN"); }

bool MapComPort(int number, const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path link = fs::path(Prefix()) / "dosdevices" / ("com" + std::to_string(number));
    std::error_code ec;
    // Any old link is removed first, so that a new path replaces it; errors are ignored, for
    // example when there is no link.
    fs::remove(link, ec);
    if (path.empty())
        return true;
    fs::create_symlink(path, link, ec);
    return !ec;
}

Program::Program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
{
    int toChild[2], fromChild[2];
    // If a pipe fails, m_pid stays -1, so Started() is false and Line returns empty at once.
    if (::pipe(toChild) != 0)
        return;
    if (::pipe(fromChild) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    std::vector<std::string> full = {Loader()};
    full.insert(full.end(), argv.begin(), argv.end());
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2); // Wine's own notes (no display and the like)
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1], null})
            ::close(fd);
        ::unsetenv("SKYMONT_PORTS");
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : full)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_in = toChild[1];
    m_out = fromChild[0];
}

Program::~Program()
{
    if (m_in >= 0)
        ::close(m_in);
    // Closing stdin first ends a probe waiting in hold. Wait sets m_pid to -1 once it reaps the
    // child, even when a signal ended it, so the second check keeps an already reaped pid from
    // being killed.
    if (m_pid > 0 && Wait(10000) == -1 && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0)
        ::close(m_out);
}

std::string Program::Line(int timeoutMs)
{
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        const size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            // Windows text-mode output ends lines with CRLF.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        const int64_t left = deadline - NowMs();
        if (left <= 0 || m_out < 0)
            return {};
        pollfd p{m_out, POLLIN, 0};
        // A poll timeout or interruption loops back, where the deadline check ends the wait.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char chunk[512];
        const ssize_t n = ::read(m_out, chunk, sizeof chunk);
        // A read of 0 means the child closed its output.
        if (n <= 0)
            return {};
        m_pending.append(chunk, static_cast<size_t>(n));
    }
}

void Program::Send(const std::string& line)
{
    const std::string text = line + "\n";
    if (m_in >= 0 && ::write(m_in, text.data(), text.size()) < 0) {
        ::close(m_in);
        m_in = -1;
    }
}

int Program::Wait(int timeoutMs)
{
    const int64_t deadline = NowMs() + timeoutMs;
    while (m_pid > 0) {
        int raw = 0;
        // Polls every 10 ms, so Wait(10000) checks about 1000 times before giving up.
        if (::waitpid(m_pid, &raw, WNOHANG) == m_pid) {
            m_pid = -1;
            return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        }
        if (NowMs() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

} // namespace wine
