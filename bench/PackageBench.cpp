// skymont-bench-package: a whole package run against the sum of its single uploads.
//
// One L4 package with four processors on both ACU ports (the DN Port's two with the new
// bootloader, the PC Port's two with the old one) is written into a paced skymont-sim: first each
// processor alone (`upload PKG --target NAME`, a single upload of that processor, each on a fresh
// simulator), then all of them in one run, from the command line and, beside it, from the window
// (`skymont --upload PKG`, offscreen, where the window is built). Every question is answered by
// --yes (the window's upload mode answers its own). Each run passes when it takes no more than the
// sum of the single uploads plus 1 s per processor.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "image/Scramble.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Entry {
    std::string port;
    int row;
    std::string kind;
    int version100;
    std::string plain;
};

std::string PackageBytes(const std::vector<Entry>& entries)
{
    std::string out = "Vudadaror L80 FirmwarePackage Structure 130\r\n\r\n"
                      "Vudadaror FirmwarePackage Version 1\r\n\r\nDate 2026 12 13\r\n\r\n";
    out += "Num Firmware " + std::to_string(entries.size()) + "\r\n\r\n";
    std::vector<std::string> data;
    for (size_t i = 0; i < entries.size(); ++i) {
        data.push_back(ScrambleImage(entries[i].plain, nullptr, nullptr, true));
        char line[256];
        std::snprintf(line, sizeof line, "%zu %zx %X %s %d %s %d\r\n", i, data.back().size(),
                      static_cast<unsigned>(ByteSum16(data.back())), entries[i].port.c_str(), entries[i].row,
                      entries[i].kind.c_str(), entries[i].version100);
        out += line;
    }
    for (const std::string& d : data)
        out += "\r\n{" + d + "}";
    return out;
}

// Runs one upload against a fresh paced simulator; its wall time in seconds, or a negative value
// when it failed. `window`: the whole package from the window instead of the command line.
double TimedUpload(const std::string& bin, const fs::path& dir, const std::string& package,
                   const std::vector<std::string>& extra, bool window = false)
{
    const std::string link = (dir / "acu").string();
    fs::remove(link);
    const int simErr = bench::OpenLog((dir / "sim.err").string());
    const pid_t sim = bench::Spawn({bin + "/skymont-sim", "--family", "L4", "--pace", "--new-bootloader", "DN:0,DN:1",
                                    "--link", link},
                                   {}, simErr, simErr);
    ::close(simErr);
    if (!bench::WaitForLink(link)) {
        ::kill(sim, SIGTERM);
        ::waitpid(sim, nullptr, 0);
        return -1;
    }
    std::vector<std::string> argv = {bin + "/skymont-cli", "upload", package, "--port", "COM7", "--yes"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::map<std::string, std::string> env = {{"SKYMONT_PORTS", "COM7=" + link},
                                              {"XDG_STATE_HOME", (dir / "state").string()},
                                              {"XDG_CONFIG_HOME", (dir / "config").string()}};
    if (window) {
        argv = {bin + "/skymont", "--upload", package};
        env["SKYMONT_PORTS"] = "COM1=" + link;
        env["QT_QPA_PLATFORM"] = "offscreen";
    }
    const int out = bench::OpenLog((dir / "cli.out").string());
    const auto start = Clock::now();
    const pid_t cli = bench::Spawn(argv, env, out, out);
    ::close(out);
    int status = 0;
    ::waitpid(cli, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::kill(sim, SIGTERM);
    ::waitpid(sim, nullptr, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string bin;
    size_t imageBytes = 16384;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--bin" && i + 1 < argc)
            bin = argv[++i];
        else if (a == "--bytes" && i + 1 < argc)
            imageBytes = std::stoul(argv[++i]);
        else {
            std::fprintf(stderr, "usage: skymont-bench-package --bin DIR [--bytes N]\n"
                                 "A package of four N-byte images (default 16384) on both ACU ports, written into a\n"
                                 "paced skymont-sim processor by processor and then in one run.\n");
            return 2;
        }
    }
    if (bin.empty() || imageBytes == 0 || imageBytes > 131072) {
        std::fprintf(stderr, "skymont-bench-package: --bin DIR is required; --bytes must be 1..131072\n");
        return 2;
    }
    char pattern[] = "/tmp/skymont-bench-package-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const fs::path dir = pattern;
    const std::string image = bench::Image(imageBytes);
    auto variant = [&image](char seed) {
        std::string copy = image;
        for (char& c : copy)
            c = static_cast<char>(c ^ seed);
        return copy;
    };
    const std::vector<Entry> entries = {{"PC", 0, "FWA", 105, variant(1)}, {"PC", 1, "FWA", 210, variant(2)},
                                        {"DN", 0, "FWX", 300, variant(3)}, {"DN", 1, "FWX", 120, variant(4)}};
    const std::string package = (dir / "L80_261213.fwp").string();
    std::ofstream(package, std::ios::binary) << PackageBytes(entries);

    std::printf("A package of four %zu-byte images, L4 on both ACU ports, paced skymont-sim; load average %s\n\n",
                imageBytes, bench::LoadAverage().c_str());
    std::printf("| Upload | Time (s) |\n|---|---|\n");
    double sum = 0;
    bool ok = true;
    for (const char* target : {"GYRO", "MODEM", "PCU", "MAIN"}) {
        const double s = TimedUpload(bin, dir, package, {"--target", target});
        std::printf("| %s alone | %s |\n", target, s < 0 ? "failed" : std::to_string(s).c_str());
        ok = ok && s >= 0;
        sum += s;
    }
    const double whole = TimedUpload(bin, dir, package, {});
    std::printf("| All four in one run, command line | %s |\n", whole < 0 ? "failed" : std::to_string(whole).c_str());
    const bool haveWindow = fs::exists(bin + "/skymont");
    const double windowed = haveWindow ? TimedUpload(bin, dir, package, {}, true) : -1;
    if (haveWindow)
        std::printf("| All four in one run, window | %s |\n", windowed < 0 ? "failed" : std::to_string(windowed).c_str());
    const double limit = sum + 1.0 * static_cast<double>(entries.size());
    const bool cliWithin = ok && whole >= 0 && whole <= limit;
    const bool windowWithin = !haveWindow || (windowed >= 0 && windowed <= limit);
    std::printf("\nSum of the single uploads %.2f s; a run may take %.2f s (1 s more per processor).\n", sum, limit);
    std::printf("The command line's run took %.2f s: %s\n", whole, cliWithin ? "within" : "OVER OR FAILED");
    if (haveWindow)
        std::printf("The window's run took %.2f s: %s\n", windowed, windowWithin ? "within" : "OVER OR FAILED");
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return cliWithin && windowWithin ? 0 : 1;
}
