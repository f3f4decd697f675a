#pragma once
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// Windows programs under Wine, from a Linux test: the loader (SKYMONT_WINE), the prefix
// (WINEPREFIX) and the Windows build's programs (SKYMONT_WIN_BIN), as scripts/wine-tests.sh sets
// them.
namespace wine {

// Empty when the variable is not set.
std::string Loader();
std::string Prefix();
std::string WindowsBin();

// Makes COM<number> of the prefix lead to path (a pseudo-terminal), or removes it (empty path).
bool MapComPort(int number, const std::string& path);

// A Windows program with pipes to its standard input and output.
class Program {
public:
    Program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return m_pid > 0; }
    // The next line of its output without the line end; empty when none comes within timeoutMs or
    // the program ended.
    std::string Line(int timeoutMs = 30000);
    // Sends one line to its standard input.
    void Send(const std::string& line);
    // Waits for the end (at most timeoutMs); the exit status, or -1.
    int Wait(int timeoutMs = 30000);

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_pending;
};

} // namespace wine
