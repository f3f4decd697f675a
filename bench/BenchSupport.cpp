/*
 * Builds the inputs and runs the processes for the benchmarks. It makes a repeatable pseudo-random
 * image and wraps it as firmware-file text, and it opens log files for children and forks them
 * with redirected streams. It also waits for a simulator's terminal link to appear and reads CPU
 * time and load averages.
 */
#include "BenchSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace bench {

std::string Image(size_t length)
{
    std::string image(length, '\0');
    uint32_t x = 20240131;
    for (size_t i = 0; i < length; ++i) {
        // A fixed-seed linear congruential step, so every run yields the same bytes for the same
        // length.
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the state; the low bits of this generator repeat with short
        // periods.
        image[i] = static_cast<char>(x >> 16);
    }
    return image;
}

std::string FwFile(const std::string& image, const std::string& classPrefix)
{
    static constexpr char kMarker[] = "UVQWKHDVT ENYTARUDVSPP";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string body;
    body.reserve(image.size() * 2);
    for (char c : image) {
        body += kHex[static_cast<uint8_t>(c) >> 4];
        body += kHex[static_cast<uint8_t>(c) & 15];
    }
    // Each hex digit is raised by the marker byte at k mod 22, wrapping modulo 256.
    for (size_t k = 0; k < body.size(); ++k)
        body[k] = static_cast<char>(static_cast<uint8_t>(body[k]) + static_cast<uint8_t>(kMarker[k % 22]));
    return classPrefix + "0" + body;
}

int OpenLog(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int outFd, int errFd)
{
    const pid_t pid = ::fork();
    // The parent gets the child's id, or -1 when fork fails; only the child runs the rest.
    if (pid != 0)
        return pid;
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    for (const auto& [name, value] : env)
        ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

bool WaitForLink(const std::string& path)
{
    for (int i = 0; i < 500; ++i) {
        // symlink_status makes a link that points nowhere count as present. The wait is at most
        // 500 × 10 ms = 5 s.
        if (std::filesystem::exists(std::filesystem::symlink_status(path)))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

double CpuSeconds(const rusage& usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string LoadAverage()
{
    std::string load;
    std::getline(std::ifstream("/proc/loadavg") >> std::ws, load);
    size_t end = 0;
    // Finds the space after the third field. For "0.52 0.58 0.59 1/234 5678" the searches stop at
    // 4, 9 and 14, giving "0.52 0.58 0.59". With fewer spaces, npos keeps the whole line.
    for (int field = 0; field < 3 && end != std::string::npos; ++field)
        end = load.find(' ', end == 0 ? 0 : end + 1);
    return load.substr(0, end);
}

} // namespace bench
