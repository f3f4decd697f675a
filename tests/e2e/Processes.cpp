/*
 * Starts the programs under test as child processes that write into files, waits for them or kills
 * them, and reads back what they wrote. Run and Conversation give each child per-user folders
 * under the test's own directory. Sim starts the simulator, waits for its terminal link, signals
 * it to move its cable or to stop, and parses its summary line from standard error. When three
 * environment variables are set, CliFor, PinPort, RecordedDevice and HistoryPathFor switch to the
 * Windows build under Wine and map COM ports in the prefix. Sim and Conversation set their stored
 * id to -1 once the child has been collected, so their destructors do not kill it again.
 */
#include "Processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <sstream>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;

pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& outPath, const std::string& errPath, int input)
{
    // When fork fails it returns -1, and that value goes back to the caller; Run checks for it.
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Child: only async-signal-safe work from here on would be ideal; the strings below were built
    // by the parent's allocator, which is safe enough in a single-threaded test program.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL); // nothing left running when the test program is killed
    // When the caller passes a descriptor, it is used as given. dup2 onto 0 gives a copy that does
    // not have close-on-exec set.
    const int in = input >= 0 ? input : ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // One file for both streams shares one descriptor, so neither overwrites the other.
    const int err = errPath == outPath ? out : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit code 127 makes a setup failure look like a failed command to WaitFor.
    if (in < 0 || out < 0 || err < 0)
        ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The last argument of setenv is 1, so these values override any the child inherited from this
    // program.
    for (const auto& [name, value] : env)
        ::setenv(name.c_str(), value.c_str(), 1);
    // execv needs a null-terminated array of char*. The strings stay valid because the child never
    // returns from here. argv[0] is used as a path, with no PATH search.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

bool WaitFor(pid_t pid, int timeoutMs, int& status)
{
    // With timeoutMs 0, the loop does one waitpid and then returns false when the child is still
    // running.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int raw = 0;
        const pid_t done = ::waitpid(pid, &raw, WNOHANG);
        if (done == pid) {
            // A child ended by a signal reports -1, the same value used for a killed child.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // The loop polls every 10 ms until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The blocking waitpid collects the killed child, so it does not linger as a zombie.
void Kill(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int raw = 0;
    ::waitpid(pid, &raw, 0);
}

std::string BinDir() { return SKYMONT_BIN_DIR; }

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing file leaves the stream failed, and the result is an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

uint16_t Sum16(const std::string& bytes)
{
    // The sum is of bytes read as unsigned and is cut to 16 bits. For example, bytes 0xFF and 0x02
    // give 257.
    unsigned sum = 0;
    for (char c : bytes)
        sum += static_cast<uint8_t>(c);
    return static_cast<uint16_t>(sum);
}

std::map<std::string, std::string> OwnUserFolders(const std::string& dir)
{
    std::map<std::string, std::string> folders = {
        {"XDG_CONFIG_HOME", dir + "/user/config"}, {"XDG_CACHE_HOME", dir + "/user/cache"},
        {"XDG_DATA_HOME", dir + "/user/data"},     {"XDG_RUNTIME_DIR", dir + "/user/runtime"},
    };
    for (const auto& [name, path] : folders) {
        std::error_code ec;
        fs::create_directories(path, ec);
        // Replacing the permissions leaves only the owner's rwx (0700). Errors are ignored through
        // ec.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec); // as a runtime folder must be
    }
    // Made by the program when it records an upload.
    folders.emplace("XDG_STATE_HOME", dir + "/state");
    return folders;
}

Finished Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, const std::string& dir,
             int timeoutSeconds)
{
    const std::string outPath = dir + "/run.out";
    const std::string errPath = dir + "/run.err";
    Finished result;
    // Uploads record themselves in the user's state folder, and settings and caches have theirs:
    // keep them all in the test's own folder.
    std::map<std::string, std::string> withFolders = env;
    // emplace does not overwrite, so any folder variable the caller already set in env is kept.
    for (auto& [name, value] : OwnUserFolders(dir))
        withFolders.emplace(name, value);
    const pid_t pid = Spawn(argv, withFolders, outPath, errPath);
    if (pid < 0)
        return result;
    if (!WaitFor(pid, timeoutSeconds * 1000, result.status)) {
        Kill(pid);
        result.status = -1;
        result.timedOut = true;
    }
    // Output is read even after a timeout kill, so a test can see what was written before it.
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

namespace {
std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}
} // namespace

bool UnderWine()
{
    // Wine mode needs all three variables to be non-empty.
    return !Variable("SKYMONT_WINE").empty() && !Variable("SKYMONT_WIN_BIN").empty() && !Variable("WINEPREFIX").empty();
}

Finished RunCli(const std::vector<std::string>& args, int com, const std::string& linkPath, const std::string& dir,
                int timeoutSeconds)
{
    CliLaunch cli = CliFor({{com, linkPath}});
    cli.argv.insert(cli.argv.end(), args.begin(), args.end());
    return Run(cli.argv, cli.env, dir, timeoutSeconds);
}

std::string PinPort(int com, const std::string& linkPath)
{
    const std::string port = "COM" + std::to_string(com);
    if (!UnderWine())
        return port + "=" + linkPath;
    // Discovery under Wine lists no COM port: the prefix maps the port, a pin lists it.
    const fs::path mapped = fs::path(Variable("WINEPREFIX")) / "dosdevices" / ("com" + std::to_string(com));
    std::error_code ec;
    fs::remove(mapped, ec);
    fs::create_symlink(linkPath, mapped, ec);
    // Under Wine the pin names the port itself, for example "COM7=COM7", and the prefix link leads
    // it to linkPath.
    return port + "=" + port;
}

CliLaunch CliFor(const std::map<int, std::string>& ports)
{
    CliLaunch cli;
    std::string pins;
    for (const auto& [com, linkPath] : ports)
        pins += (pins.empty() ? "" : ",") + PinPort(com, linkPath);
    if (UnderWine()) {
        cli.argv = {Variable("SKYMONT_WINE"), Variable("SKYMONT_WIN_BIN") + "/skymont-cli.exe"};
        cli.env = {{"SKYMONT_PORTS", pins}, {"WINEDEBUG", "-all"}};
    } else {
        cli.argv = {BinDir() + "/skymont-cli"};
        cli.env = {{"SKYMONT_PORTS", pins}};
    }
    return cli;
}

std::string RecordedDevice(int com, const std::string& linkPath)
{
    // Under Wine the history records the Windows device name, for example \\.\COM7.
    return UnderWine() ? "\\\\.\\COM" + std::to_string(com) : linkPath;
}

std::string HistoryPathFor(const std::string& dir)
{
    if (!UnderWine())
        return dir + "/state/skymont/history.jsonl";
    // Wine sets %LOCALAPPDATA% itself, to the user's folder under the prefix's drive C.
    std::error_code ec;
    // The result is the first user folder other than Public that has AppData/Local. It is an empty
    // string when there is none, and ClearHistory then removes nothing.
    for (fs::directory_iterator it(fs::path(Variable("WINEPREFIX")) / "drive_c" / "users", ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path local = it->path() / "AppData" / "Local";
        if (it->path().filename() != "Public" && fs::is_directory(local))
            return (local / "skymont" / "history.jsonl").string();
    }
    return "";
}

void ClearHistory(const std::string& dir)
{
    std::error_code ec;
    fs::remove(HistoryPathFor(dir), ec);
}

Sim::Sim(const ScratchDir& dir, const std::vector<std::string>& options) : m_dir(dir.Path())
{
    std::vector<std::string> argv = {BinDir() + "/skymont-sim", "--link", LinkPath(), "--dump-image",
                                     m_dir + "/image", "--dump-eeprom", m_dir + "/eeprom"};
    argv.insert(argv.end(), options.begin(), options.end());
    // The simulator gets no added variables. Its output goes into the scratch directory, where
    // Errors and Stop read it.
    m_pid = Spawn(argv, {}, m_dir + "/sim.out", m_dir + "/sim.err");
    // Ready once the link to its terminal exists.
    m_started = WaitForPath(m_pid, LinkPath());
}

bool WaitForPath(pid_t& pid, const std::string& path)
{
    // The loop allows 500 tries of 10 ms, about 5 s. symlink_status counts the link even before
    // its target is reachable.
    for (int i = 0; i < 500 && pid > 0; ++i) {
        if (fs::exists(fs::symlink_status(path)))
            return true;
        int status = 0;
        // This collects the child that ended early. Clearing pid keeps Sim's destructor from
        // killing an id that has already been collected.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

Sim::~Sim()
{
    // A simulator still running (Stop was never called) is killed without the SIGTERM that Stop
    // sends first.
    if (m_pid > 0)
        Kill(m_pid);
}

std::map<std::string, std::string> Sim::Stop()
{
    if (m_pid > 0) {
        int status = 0;
        ::kill(m_pid, SIGTERM);
        // SIGTERM comes first so the simulator can write its dumps and summary. It gets 10 s
        // before a forced kill.
        if (!WaitFor(m_pid, 10000, status))
            Kill(m_pid);
        m_pid = -1;
    }
    std::map<std::string, std::string> fields;
    std::istringstream lines(Errors());
    std::string line;
    while (std::getline(lines, line)) {
        // rfind at position 0 tests whether the line starts with the prefix.
        if (line.rfind("skymont-sim: target=", 0) != 0)
            continue;
        // "skymont-sim: target=x blocks=12" gives {target: x, blocks: 12}. A later summary line
        // overwrites fields with the same name.
        std::istringstream words(line.substr(std::string("skymont-sim: ").size()));
        std::string word;
        while (words >> word) {
            const size_t eq = word.find('=');
            if (eq != std::string::npos)
                fields[word.substr(0, eq)] = word.substr(eq + 1);
        }
    }
    return fields;
}

std::string Sim::Errors() const { return ReadFile(m_dir + "/sim.err"); }

namespace {
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search restarts one past each match, so overlapping matches count: "aa" occurs twice in
    // "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
} // namespace

bool Sim::MoveCable(int port)
{
    if (m_pid <= 0)
        return false;
    const std::string said = std::string("skymont-sim: cable in the ") + (port == 0 ? "PC" : "DN") + " Port\n";
    // Earlier moves may already have printed the same message, so only a rise over this count
    // means the new move happened.
    const size_t before = Count(Errors(), said);
    ::kill(m_pid, port == 0 ? SIGUSR1 : SIGUSR2);
    // The loop allows 1000 tries of 10 ms, the 10 s limit.
    for (int i = 0; i < 1000; ++i) {
        if (Count(Errors(), said) > before)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

Conversation::Conversation(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           const std::string& dir)
    : m_dir(dir)
{
    // With O_CLOEXEC, the child does not inherit the write end. Otherwise the child would hold its
    // own input open and never see end of file.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    std::map<std::string, std::string> withFolders = env;
    for (auto& [name, value] : OwnUserFolders(dir))
        withFolders.emplace(name, value);
    // dup2 in the child clears close-on-exec on its standard input only.
    m_pid = Spawn(argv, withFolders, dir + "/talk.out", dir + "/talk.err", fds[0]);
    ::close(fds[0]);
    m_input = fds[1];
}

Conversation::~Conversation()
{
    if (m_input >= 0)
        ::close(m_input);
    if (m_pid > 0)
        Kill(m_pid);
}

std::string Conversation::Errors() const { return ReadFile(m_dir + "/talk.err"); }

size_t Conversation::WaitForError(const std::string& text, size_t from, int timeoutMs)
{
    return WaitForError(std::vector<std::string>{text}, from, timeoutMs);
}

size_t Conversation::WaitForError(const std::vector<std::string>& texts, size_t from, int timeoutMs)
{
    // The lambda returns the earliest match of any text at or after from. It finds nothing while
    // standard error is no longer than from.
    auto first = [&](const std::string& err) {
        size_t at = std::string::npos;
        for (const std::string& text : texts)
            if (err.size() > from)
                at = std::min(at, err.find(text, from));
        return at;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t at = first(Errors());
        if (at != std::string::npos)
            return at;
        int status = 0;
        if (m_pid <= 0 || std::chrono::steady_clock::now() >= deadline)
            return std::string::npos;
        // The child has ended, so its status is kept for Finish. Standard error is checked once
        // more because the text may have been written just before the exit.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return first(Errors());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool Conversation::Answer(const std::string& line)
{
    const std::string text = line + "\n";
    // A short or failed write returns false, as does a closed input.
    return m_input >= 0 && ::write(m_input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

Finished Conversation::Finish(int timeoutSeconds)
{
    Finished result;
    if (m_input >= 0) {
        ::close(m_input);
        m_input = -1;
    }
    // When WaitForError already collected the child, m_pid is -1 and its stored status is used
    // without waiting.
    result.status = m_status;
    if (m_pid > 0 && !WaitFor(m_pid, timeoutSeconds * 1000, result.status)) {
        Kill(m_pid);
        result.status = -1;
        result.timedOut = true;
    }
    m_pid = -1;
    result.out = ReadFile(m_dir + "/talk.out");
    result.err = Errors();
    return result;
}

std::map<std::string, ManifestEntry> MakeSamples(const std::string& dir)
{
    fs::create_directories(dir);
    // Run's result is ignored; only the manifest file it leaves behind is read.
    Run({BinDir() + "/skymont-mksamples", dir}, {}, dir, 30);
    std::map<std::string, ManifestEntry> manifest;
    std::istringstream lines(ReadFile(dir + "/SAMPLES.txt"));
    std::string file, what, bytes, sum;
    // Each entry is four whitespace-separated words. For example, "a.bin image bytes=512 sum=1f2e"
    // gives key "a.bin image", bytes 512 and sum 0x1f2e.
    while (lines >> file >> what >> bytes >> sum) {
        ManifestEntry entry;
        entry.bytes = std::stoi(bytes.substr(bytes.find('=') + 1));
        entry.sum = static_cast<unsigned>(std::stoul(sum.substr(sum.find('=') + 1), nullptr, 16));
        manifest[file + " " + what] = entry;
    }
    return manifest;
}

} // namespace e2e
