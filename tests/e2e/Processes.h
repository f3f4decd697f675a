#pragma once
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/ScratchFolder.h"

// Running skymont-sim and skymont-cli as child processes, each test in a scratch folder of its own.
namespace e2e {

// The folder holding the programs under test.
std::string BinDir();

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class ScratchDir : public scratch::Folder {
public:
    ScratchDir() : scratch::Folder("skymont-e2e") {}
};

struct Finished {
    int status = -1;       // exit status; -1 when killed (a signal or the time limit)
    bool timedOut = false; // killed for running past the time limit
    std::string out;       // standard output
    std::string err;       // standard error
};

// Starts argv in the background with standard input from /dev/null, standard output into outPath,
// standard error into errPath (both into one file when the paths are equal) and the given variables
// added to the environment. The child is killed should this program die first. Returns its id.
// With input >= 0, standard input is that descriptor instead (the child gets a copy).
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& outPath, const std::string& errPath, int input = -1);
// Waits for a child for at most timeoutMs (0: only looks); false while it is still running. Its exit
// status, or -1 when a signal ended it, goes into status.
bool WaitFor(pid_t pid, int timeoutMs, int& status);
// Kills a child and collects it.
void Kill(pid_t pid);

// The per-user folders a program of the test uses instead of the user's own, all under dir (and
// made there): XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR under dir/user, and
// XDG_STATE_HOME as dir/state (not made), where the upload history goes.
std::map<std::string, std::string> OwnUserFolders(const std::string& dir);

// Runs a program to its end (at most timeoutSeconds) with standard input from /dev/null and the
// given variables added to the environment. The per-user folders are those of OwnUserFolders(dir)
// unless env sets them, so nothing lands in the user's own folders.
Finished Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, const std::string& dir,
             int timeoutSeconds);

// skymont-cli with args, its COM<com> leading to linkPath (the simulator's terminal). This build's
// program; or, when SKYMONT_WINE, SKYMONT_WIN_BIN and WINEPREFIX are set (scripts/wine-tests.sh),
// the Windows build's skymont-cli.exe under Wine with COM<com> mapped in the prefix to linkPath.
Finished RunCli(const std::vector<std::string>& args, int com, const std::string& linkPath, const std::string& dir,
                int timeoutSeconds);
bool UnderWine();

// The SKYMONT_PORTS entry that leads COM<com> to linkPath ("COM7=/dev/pts/3"); under Wine
// ("COM7=COM7") the port is mapped in the prefix to linkPath first.
std::string PinPort(int com, const std::string& linkPath);

// skymont-cli with its COM ports (number -> the terminal it leads to): the program to run and the
// variables it needs, for Run. Under Wine (as for RunCli) each port is mapped in the prefix.
struct CliLaunch {
    std::vector<std::string> argv; // the program, to be followed by its arguments
    std::map<std::string, std::string> env;
};
CliLaunch CliFor(const std::map<int, std::string>& ports);
// The device path the history records for a port launched by CliFor.
std::string RecordedDevice(int com, const std::string& linkPath);
// Where a skymont-cli launched by CliFor and run by Run in dir keeps its upload history. Under Wine
// that is the prefix's own per-user folder, shared by every run: call ClearHistory first.
std::string HistoryPathFor(const std::string& dir);
void ClearHistory(const std::string& dir);

// skymont-sim on a pseudo-terminal, reachable as dir/acu, dumping the received image and EEPROM
// into dir/image and dir/eeprom when it ends.
class Sim {
public:
    Sim(const ScratchDir& dir, const std::vector<std::string>& options);
    ~Sim();
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    bool Started() const { return m_started; }
    // Moves the simulated cable (started with --cable) to the PC Port (0) or the DN Port (1) and
    // waits (at most 10 s) until the simulator says it has; false when it never did.
    bool MoveCable(int port);
    std::string LinkPath() const { return m_dir + "/acu"; }
    // Ends the simulator (unless it ended by itself) and returns its summary line's fields
    // (target, blocks, image_sum, pages, ...); empty when there is no summary.
    std::map<std::string, std::string> Stop();
    std::string Errors() const; // everything it wrote on standard error

private:
    std::string m_dir;
    pid_t m_pid = -1;
    bool m_started = false;
};

// A program in the background that asks questions on standard error and reads the answers from
// standard input, a pipe the test writes to; its output goes to dir/talk.out and dir/talk.err.
// Per-user folders as for Run.
class Conversation {
public:
    Conversation(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::string& dir);
    ~Conversation();
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    // Waits until standard error holds `text` at or after `from`, at most timeoutMs, and returns
    // where it starts; npos when the time ran out or the program ended without it.
    size_t WaitForError(const std::string& text, size_t from, int timeoutMs);
    // The same for whichever of several texts comes first.
    size_t WaitForError(const std::vector<std::string>& texts, size_t from, int timeoutMs);
    std::string Errors() const;
    // Writes the line and its newline; false when it could not.
    bool Answer(const std::string& line);
    // Closes standard input and waits for the end (at most timeoutSeconds; then it is killed).
    Finished Finish(int timeoutSeconds);

private:
    std::string m_dir;
    pid_t m_pid = -1;
    int m_input = -1;
    int m_status = -1; // the exit status, once WaitForError saw the end
};

// Waits (at most 5 s) until a child process has made `path` (a link to its terminal). Returns
// true once it exists; false when the child ended first (pid then becomes -1) or time ran out.
bool WaitForPath(pid_t& pid, const std::string& path);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
uint16_t Sum16(const std::string& bytes);

// The sample files that skymont-mksamples writes, and its manifest: "<file> <what>" -> (bytes, sum).
struct ManifestEntry {
    int bytes = 0;
    unsigned sum = 0;
};
std::map<std::string, ManifestEntry> MakeSamples(const std::string& dir);

} // namespace e2e
