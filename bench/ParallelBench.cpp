// skymont-bench-parallel: does uploading to several ACUs at once cost more time than one?
//
// For 1, 2, 4 and 8 ports it starts that many skymont-sim processes with --pace (every reply
// delayed by the wire time of the request and the reply at 57600 baud, 11 bits a byte), writes
// one firmware file for the R7/R5 road with the old bootloader, and runs one
// `skymont-cli upload FILE --port ... --yes` over all of them. Each port's upload time is the
// duration its upload history record holds (from the upload window's first text to its
// outcome); the run's wall time is skymont-cli's whole run, connect and waits included. CPU time
// is that of skymont-cli (wait4's resource usage of the child) and, separately, of the
// simulators.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using namespace bench;

constexpr double kPauseAfterBlockMs = 20; // the oldest R7/R5 bootloader's pause after every block

// Starts argv with its output and errors in files of their own.
pid_t SpawnLogged(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                  const std::string& outPath, const std::string& errPath)
{
    const int out = OpenLog(outPath), err = OpenLog(errPath);
    const pid_t pid = Spawn(argv, env, out, err);
    ::close(out);
    ::close(err);
    return pid;
}

// The numbers after "key": in every line of the history.
std::vector<double> Field(const std::string& path, const std::string& key)
{
    std::vector<double> values;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("\"" + key + "\":");
        if (at != std::string::npos)
            values.push_back(std::strtod(line.c_str() + at + key.size() + 3, nullptr));
    }
    return values;
}

struct Run {
    bool ok = false;
    std::string failure;
    double wallS = 0;
    std::vector<double> uploadS; // per port, from the history
    double cliCpuS = 0;
    double simCpuS = 0;
};

Run Measure(int ports, const std::string& bin, const fs::path& dir, const fs::path& file)
{
    Run r;
    std::vector<pid_t> sims;
    std::string pins;
    std::vector<std::string> argv = {bin + "/skymont-cli", "upload", file.string(), "--yes"};
    for (int i = 0; i < ports; ++i) {
        const std::string link = (dir / ("acu" + std::to_string(i))).string();
        sims.push_back(SpawnLogged({bin + "/skymont-sim", "--family", "R7", "--pace", "--link", link}, {},
                                   (dir / ("sim" + std::to_string(i) + ".out")).string(),
                                   (dir / ("sim" + std::to_string(i) + ".err")).string()));
        WaitForLink(link);
        const std::string com = "COM" + std::to_string(i + 1);
        pins += (pins.empty() ? "" : ",") + com + "=" + link;
        argv.insert(argv.end(), {"--port", com});
    }
    const fs::path state = dir / "state";
    const auto start = Clock::now();
    const pid_t cli = SpawnLogged(argv, {{"SKYMONT_PORTS", pins}, {"XDG_STATE_HOME", state.string()}},
                                  (dir / "cli.out").string(), (dir / "cli.err").string());
    int status = 0;
    rusage usage{};
    ::wait4(cli, &status, 0, &usage);
    r.wallS = std::chrono::duration<double>(Clock::now() - start).count();
    r.cliCpuS = CpuSeconds(usage);
    for (pid_t sim : sims) {
        ::kill(sim, SIGTERM);
        rusage simUsage{};
        ::wait4(sim, nullptr, 0, &simUsage);
        r.simCpuS += CpuSeconds(simUsage);
    }
    const std::vector<double> durations = Field((state / "skymont" / "history.jsonl").string(), "durationMs");
    for (double ms : durations)
        r.uploadS.push_back(ms / 1000.0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        r.failure = "skymont-cli failed (see " + dir.string() + ")";
        return r;
    }
    if (r.uploadS.size() != static_cast<size_t>(ports)) {
        r.failure = "the history holds " + std::to_string(r.uploadS.size()) + " uploads";
        return r;
    }
    r.ok = true;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    std::string bin;
    size_t imageBytes = 131072;
    int repeat = 1;
    std::vector<int> counts = {1, 2, 4, 8};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--bin" && i + 1 < argc)
            bin = argv[++i];
        else if (a == "--bytes" && i + 1 < argc)
            imageBytes = std::stoul(argv[++i]);
        else if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr,
                         "usage: skymont-bench-parallel --bin DIR [--bytes N] [--repeat R]\n"
                         "Paced uploads of an N-byte image (default 131072) to 1, 2, 4 and 8 simulated ACUs at\n"
                         "once, R times each, with the programs skymont-sim and skymont-cli of DIR.\n");
            return 2;
        }
    }
    if (bin.empty() || imageBytes == 0 || imageBytes > 131072) {
        std::fprintf(stderr, "skymont-bench-parallel: --bin DIR is required; --bytes must be 1..131072\n");
        return 2;
    }

    const int blocks = static_cast<int>(imageBytes / 256) + 1 + (static_cast<int>(imageBytes / 256) + 1) % 2;
    const double floorS = blocks * ((kPacketBytes + 1) * kBitsPerByte / kBaud + kPauseAfterBlockMs / 1000.0);
    std::printf("Paced uploads of a %zu-byte image (%d blocks, transfer floor %.2f s) on the R7/R5 road, old "
                "bootloader; %u CPUs, load average %s\n\n",
                imageBytes, blocks, floorS, std::thread::hardware_concurrency(), LoadAverage().c_str());
    std::printf("| Ports | Run | Whole run (s) | Upload, slowest port (s) | Upload, fastest port (s) | Slowest / one port "
                "| skymont-cli CPU (s) | CPU per port (s) | Simulators' CPU (s) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);

    char pattern[] = "/tmp/skymont-bench-parallel-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const fs::path top = pattern;
    const fs::path file = top / "ACU_BP_J4_MAIN_9.99.fw";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << FwFile(Image(imageBytes));

    bool allOk = true;
    double onePort = 0;
    for (int run = 1; run <= repeat; ++run)
        for (int ports : counts) {
            const fs::path dir = top / (std::to_string(ports) + "-" + std::to_string(run));
            fs::create_directories(dir);
            const Run r = Measure(ports, bin, dir, file);
            if (!r.ok) {
                allOk = false;
                std::printf("| %d | %d | failed: %s | | | | | | |\n", ports, run, r.failure.c_str());
                std::fflush(stdout);
                continue;
            }
            const double slowest = *std::max_element(r.uploadS.begin(), r.uploadS.end());
            const double fastest = *std::min_element(r.uploadS.begin(), r.uploadS.end());
            if (ports == 1)
                onePort = slowest;
            std::printf("| %d | %d | %.2f | %.2f | %.2f | %.4f | %.3f | %.3f | %.2f |\n", ports, run, r.wallS, slowest,
                        fastest, onePort > 0 ? slowest / onePort : 0.0, r.cliCpuS, r.cliCpuS / ports, r.simCpuS);
            std::fflush(stdout);
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    std::error_code ignored;
    if (allOk)
        fs::remove_all(top, ignored);
    return allOk ? 0 : 1;
}
