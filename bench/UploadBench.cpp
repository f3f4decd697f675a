// skymont-bench: how close a firmware upload comes to what the serial line allows.
//
// For each bootloader generation it writes a 128 KiB image into a file the console identifies
// for that generation, starts skymont-sim with --pace (every reply delayed by the wire time of the
// request and the reply at 57600 baud, 11 bits a byte) and runs `skymont-cli upload` against it.
// The transfer is timed from the arrival of the first block packet of the image at the simulator
// (its trace line) to skymont-cli printing the outcome, which it does as soon as the transfer
// returns. The floor is the wire time of every block packet and its reply plus the generation's
// fixed pauses inside that window. CPU time is skymont-cli's (user + system) over the same window,
// read from /proc (the nanoseconds its threads ran); the whole run's CPU time comes from wait4's
// resource usage of the child.
//
// The simulator also logs (--timing) when each answer was due and when it was written, and when
// input arrived. From those: the simulator's own lateness (an answer written after it was due),
// which is subtracted from the transfer for the second ratio, and the tool's turnaround: from the
// simulator writing a block's answer to the first byte of the next block packet arriving, less
// the generation's fixed pauses between the two. The turnaround thus holds the tool's wake-up and
// work, its pauses' overshoot and two pseudo-terminal crossings, and none of the simulator's
// lateness or the line's time.
//
// --adapter-latency MS puts a simulated USB serial adapter in the line (skymont-sim
// --adapter-latency): every answer reaches the tool MS later, as through an adapter whose latency
// timer is MS. The floor stays the line's own, so the ratio shows what the timer costs.
// --wire-trace runs skymont-cli with its wire trace on (SKYMONT_TRACE, into the run's folder).
//
// --window-pairs N measures the window against the command line on the L4 road (the port check,
// then ANT_L::UploadImageProbed): N pairs of runs, skymont-cli and then the window (`skymont
// --upload FILE`, a hidden option that presses every button itself and prints the upload
// window's texts), each timed and its CPU read the same way; the window draws on the platform
// QT_QPA_PLATFORM names (offscreen when unset).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "image/Scramble.h"
#include "sim/samples/ContainerText.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using namespace bench;

constexpr int kReplyBytes = 1;

// One generation: the family the simulator plays, the file that leads the console to the
// generation's transfer, and the transfer's fixed pauses.
struct Generation {
    const char* name;     // the transfer as the loader chain names it
    const char* road;     // which console road reaches it
    const char* family;   // skymont-sim --family
    bool newBootloader;   // skymont-sim --bootloader new
    const char* fileName; // .fw or .fwx; identification goes by the name
    const char* product;  // .fwx product text
    double pauseAfterMs;  // after every block
    double pauseBeforeMs; // before every block packet
    const char* classPrefix = "ACU"; // of a .fw file
    const char* port = "COM7";       // the COM port the front end uses
};

const Generation kGenerations[] = {
    {"R7::UploadImage", "R7/R5, old bootloader", "R7", false, "ACU_BP_J4_MAIN_9.99.fw", "", 20, 0},
    {"R7_X::UploadImageProbed", "R7/R5, new bootloader", "R7", true, "R7_MAIN_9.99.fwx", "R7_", 0, 0},
    {"ANT_J::UploadImage", "JN, old bootloader", "JN", false, "MEDIATOR_MAIN_9.99.fw", "", 20, 0},
    {"ANT_L::UploadImageProbed", "LN, old bootloader", "LN", false, "LN_MAIN_9.99.fw", "", 0, 10},
    {"CLoader::UploadImageRouted", "JN, new bootloader", "JN", true, "JN_MAIN_9.99.fwx", "JN_", 20, 0},
};

// The window against the command line: an L4 controller file, with the port check before it.
const Generation kL4Road = {"ANT_L::UploadImageProbed", "L4, old bootloader", "L4", false, "CTR_L4_PCU_9.99.fw",
                            "", 0, 10, "CTR", "COM1"};

// ---------------------------------------------------------------------------------------------
// Files

using sample::Base64;
using sample::Signature;

std::string Container(const std::string& plain)
{
    const std::string encoded = Base64(ScrambleImage(plain, nullptr, nullptr, true));
    char sum[8];
    std::snprintf(sum, sizeof sum, "%04X", ByteSum16(plain));
    return std::string("{\n      \"CHECKSUM_\": \"") + sum + "\",\n      \"SIZE_\": " + std::to_string(plain.size()) +
           ",\n      \"BINARY_\": \"" + encoded + "\",\n      \"SIGNATURE_\": \"" + Signature(encoded) + "\"\n    }";
}

// A descriptor container file whose new-bootloader image is `image` (the old one is a token).
std::string FwxFile(const std::string& product, const std::string& image)
{
    return "{\n  \"TITLE_\": \"fwx_\",\n  \"STRUCTURE_\": 1,\n  \"PRODUCT_\": \"" + product +
           "\",\n  \"FW0_\": {\n    \"TARGET_\": \"MAIN_\",\n    \"VERSION_\": 9.99,\n"
           "    \"DATE_\": \"2024/1/31 12:00:00\",\n    \"EEPROM_ERASE_\": 0,\n    \"FWA_\": " +
           Container(image.substr(0, 1024)) + ",\n    \"FWX_\": " + Container(image) + "\n  }\n}\n";
}

// ---------------------------------------------------------------------------------------------
// Processes

struct Child {
    pid_t pid = -1;
    int out = -1; // read end of the pipe the child writes its chosen stream into
};

// Starts argv; `piped` (1 or 2) goes into a pipe, the other output stream into `logPath`.
Child SpawnPiped(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int piped,
                 const std::string& logPath)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    const int log = OpenLog(logPath);
    const pid_t pid = piped == 1 ? Spawn(argv, env, fds[1], log) : Spawn(argv, env, log, fds[1]);
    ::close(log);
    ::close(fds[1]);
    return {pid, fds[0]};
}

// User + system CPU seconds of a running process so far: the nanoseconds its threads have run
// (/proc/PID/task/*/schedstat), or where that is missing the clock ticks of /proc/PID/stat (10 ms).
double CpuSeconds(pid_t pid)
{
    {
        std::error_code ec;
        double ns = 0;
        bool any = false;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
            std::ifstream in(task.path() / "schedstat");
            double runNs = 0;
            if (in >> runNs) {
                ns += runNs;
                any = true;
            }
        }
        if (any)
            return ns / 1e9;
    }
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int n = 3; fields >> field; ++n) {
        if (n == 14)
            utime = std::stoul(field);
        if (n == 15) {
            stime = std::stoul(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Splits what arrives on a pipe into lines.
struct LineReader {
    explicit LineReader(int descriptor) : fd(descriptor) {}
    int fd;
    std::string pending;
    bool open = true;

    std::vector<std::string> Read()
    {
        std::vector<std::string> lines;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n == 0 || (errno != EINTR && errno != EAGAIN))
                open = false;
            return lines;
        }
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            lines.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
        }
        return lines;
    }
};

struct Result {
    bool ok = false;
    std::string failure;
    double transferS = 0;
    double floorS = 0;
    double cpuTransferS = 0;
    double cpuRunS = 0;
    int blocks = 0;
    // Time between the arrivals of two consecutive block packets, less the floor of one block.
    std::vector<double> excessMs;
    // From the simulator's timing lines, per block of the transfer: the simulator's lateness in
    // writing the answer, and the tool's turnaround after it (ms).
    double simLateS = 0;
    std::vector<double> turnaroundMs;
};

// "skymont-sim: timing read N at T" / "skymont-sim: timing sent N at T due D", times in us.
struct TimingEvent {
    bool sent = false;
    long long at = 0;
    long long due = 0;
};

std::optional<TimingEvent> ParseTiming(const std::string& line)
{
    TimingEvent e;
    long long n = 0;
    if (std::sscanf(line.c_str(), "skymont-sim: timing sent %lld at %lld due %lld", &n, &e.at, &e.due) == 3) {
        e.sent = true;
        return e;
    }
    if (std::sscanf(line.c_str(), "skymont-sim: timing read %lld at %lld", &n, &e.at) == 2)
        return e;
    return std::nullopt;
}

bool IsProgressOrStatus(const std::string& line)
{
    return line.empty() || line.back() == '%' || line.find("waiting for the target") != std::string::npos ||
           line == "The program is uploading....." || line.find(" elapsed") != std::string::npos ||
           line.find("\u2026") != std::string::npos || line.find(", written in ") != std::string::npos ||
           line.find(", failed after ") != std::string::npos;
}

// The Windows skymont-cli.exe under Wine: the loader and the folder of the Windows build's
// programs (--wine LOADER --win-bin DIR); COM7 is then mapped in WINEPREFIX to the simulator.
struct WineCli {
    std::string loader;
    std::string bin;
};

Result Measure(const Generation& g, const std::string& bin, const fs::path& dir, size_t imageBytes, const WineCli& wine,
               const std::string& adapterLatencyMs, bool wireTrace, bool window = false)
{
    Result r;
    const std::string image = Image(imageBytes);
    const fs::path file = dir / g.fileName;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << (g.product[0] ? FwxFile(g.product, image) : FwFile(image, g.classPrefix));
    }
    // Blocks on the wire: imageLength / 256 + 1, rounded up to pairs.
    const int blockCount = static_cast<int>(imageBytes / 256) + 1;
    r.blocks = blockCount + blockCount % 2;
    const double wireS = (kPacketBytes + kReplyBytes) * kBitsPerByte / kBaud;
    r.floorS = r.blocks * (wireS + g.pauseAfterMs / 1000.0) + (r.blocks - 1) * g.pauseBeforeMs / 1000.0;

    const std::string link = (dir / "acu").string();
    std::vector<std::string> simArgs = {bin + "/skymont-sim", "--family", g.family, "--pace", "--trace", "--timing",
                                        "--link", link};
    if (g.newBootloader) {
        simArgs.push_back("--bootloader");
        simArgs.push_back("new");
    }
    if (!adapterLatencyMs.empty()) {
        simArgs.push_back("--adapter-latency");
        simArgs.push_back(adapterLatencyMs);
    }
    Child sim = SpawnPiped(simArgs, {}, 2, (dir / "sim.out").string());
    WaitForLink(link);
    std::vector<std::string> cliArgs = {bin + "/skymont-cli", "upload", file.string(), "--port", g.port, "--yes"};
    std::map<std::string, std::string> cliEnv = {{"SKYMONT_PORTS", std::string(g.port) + "=" + link}};
    // The program's settings and upload history in the run's folder, not the user's.
    for (const char* folder : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        const fs::path path = dir / folder;
        std::error_code ec;
        fs::create_directories(path, ec);
        cliEnv[folder] = path.string();
    }
    if (window) {
        cliArgs = {bin + "/skymont", "--upload", file.string()};
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        cliEnv["QT_QPA_PLATFORM"] = platform && *platform ? platform : "offscreen";
    }
    if (wireTrace)
        cliEnv["SKYMONT_TRACE"] = (dir / "wire.txt").string();
    if (!wine.loader.empty()) {
        const char* prefix = std::getenv("WINEPREFIX");
        const fs::path mapped = fs::path(prefix ? prefix : "") / "dosdevices" / "com7";
        std::error_code ec;
        fs::remove(mapped, ec);
        fs::create_symlink(link, mapped, ec);
        cliArgs[0] = wine.bin + "/skymont-cli.exe";
        cliArgs.insert(cliArgs.begin(), wine.loader);
        cliEnv["SKYMONT_PORTS"] = "COM7=COM7";
        cliEnv["WINEDEBUG"] = "-all";
    }
    Child cli = SpawnPiped(cliArgs, cliEnv, 1, (dir / "cli.err").string());

    LineReader simLines(sim.out), cliLines(cli.out);
    std::optional<Clock::time_point> start, end, lastBlock;
    const double blockFloorMs = wireS * 1000.0 + g.pauseAfterMs + g.pauseBeforeMs;
    double cpuStart = 0, cpuEnd = 0;
    std::string outcome;
    // The simulator's timing events from the first block packet of the image to the outcome.
    std::vector<TimingEvent> timing;
    bool inTransfer = false;
    while (cliLines.open) {
        pollfd fds[2] = {{cliLines.fd, POLLIN, 0}, {simLines.open ? simLines.fd : -1, POLLIN, 0}};
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR)
            break;
        const Clock::time_point now = Clock::now();
        if (fds[1].revents)
            for (const std::string& line : simLines.Read()) {
                if (const auto e = ParseTiming(line)) {
                    if (inTransfer && !end)
                        timing.push_back(*e);
                    else if (!start && !e->sent)
                        timing.assign(1, *e); // the read that may begin the first block packet
                    continue;
                }
                if (line.find("block ") == std::string::npos || line.find("(probe)") != std::string::npos)
                    continue;
                inTransfer = inTransfer || (!start && line.find(" #0 -> ") != std::string::npos);
                if (!start && line.find(" #0 -> ") != std::string::npos) {
                    start = now;
                    cpuStart = CpuSeconds(cli.pid);
                }
                if (start && !end) {
                    if (lastBlock)
                        r.excessMs.push_back(std::chrono::duration<double, std::milli>(now - *lastBlock).count() -
                                             blockFloorMs);
                    lastBlock = now;
                }
            }
        if (fds[0].revents)
            for (const std::string& line : cliLines.Read())
                if (start && !end && !IsProgressOrStatus(line)) {
                    end = now;
                    cpuEnd = CpuSeconds(cli.pid);
                    outcome = line;
                }
    }
    int status = 0;
    rusage usage{};
    ::wait4(cli.pid, &status, 0, &usage);
    r.cpuRunS = bench::CpuSeconds(usage);

    ::kill(sim.pid, SIGTERM);
    while (simLines.open)
        simLines.Read();
    ::waitpid(sim.pid, nullptr, 0);
    ::close(sim.out);
    ::close(cli.out);

    if (!start || !end) {
        r.failure = "no transfer seen (see " + dir.string() + ")";
        return r;
    }
    if (outcome != "The uploaded program is successfully written." || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        r.failure = "upload failed: " + outcome;
        return r;
    }
    r.ok = true;
    r.transferS = std::chrono::duration<double>(*end - *start).count();
    r.cpuTransferS = cpuEnd - cpuStart;

    // Each answer written, then the first read after it: the next block packet's first byte.
    const double pausesMs = g.pauseAfterMs + g.pauseBeforeMs;
    for (size_t i = 0; i < timing.size(); ++i) {
        if (!timing[i].sent)
            continue;
        r.simLateS += static_cast<double>(std::max(0LL, timing[i].at - timing[i].due)) / 1e6;
        for (size_t j = i + 1; j < timing.size(); ++j)
            if (!timing[j].sent) {
                r.turnaroundMs.push_back(static_cast<double>(timing[j].at - timing[i].at) / 1000.0 - pausesMs);
                break;
            }
    }
    return r;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The window against the command line on the L4 road, in alternating pairs.
int WindowPairs(const std::string& bin, size_t imageBytes, int pairs)
{
    std::printf("Paced upload of a %zu-byte image on the %s road (%s), 57600 baud 8N2; %u CPUs, load average %s\n",
                imageBytes, kL4Road.road, kL4Road.name, std::thread::hardware_concurrency(), LoadAverage().c_str());
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::printf("The window draws on the Qt platform \"%s\"; CPU is user + system time of the program\n\n",
                platform && *platform ? platform : "offscreen");
    std::printf("| Pair | Front end | Transfer (s) | Floor (s) | Ratio | CPU in transfer (s) | CPU / transfer | CPU whole run (s) |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    std::vector<double> timeRatios, cpuRatios, cliShare, windowShare;
    bool allOk = true;
    for (int pair = 1; pair <= pairs; ++pair) {
        Result r[2];
        for (int front = 0; front < 2; ++front) {
            char pattern[] = "/tmp/skymont-bench-XXXXXX";
            if (!::mkdtemp(pattern))
                return 1;
            const fs::path dir = pattern;
            r[front] = Measure(kL4Road, bin, dir, imageBytes, {}, "", false, front == 1);
            const char* name = front == 1 ? "window" : "command line";
            if (!r[front].ok) {
                allOk = false;
                std::printf("| %d | %s | failed: %s | | | | | |\n", pair, name, r[front].failure.c_str());
                std::fflush(stdout);
                continue;
            }
            const Result& x = r[front];
            std::printf("| %d | %s | %.2f | %.2f | %.4f | %.3f | %.2f %% | %.2f |\n", pair, name, x.transferS, x.floorS,
                        x.transferS / x.floorS, x.cpuTransferS, 100.0 * x.cpuTransferS / x.transferS, x.cpuRunS);
            std::fflush(stdout);
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
        if (!r[0].ok || !r[1].ok)
            continue;
        timeRatios.push_back(r[1].transferS / r[0].transferS);
        if (r[0].cpuTransferS > 0)
            cpuRatios.push_back(r[1].cpuTransferS / r[0].cpuTransferS);
        cliShare.push_back(100.0 * r[0].cpuTransferS / r[0].transferS);
        windowShare.push_back(100.0 * r[1].cpuTransferS / r[1].transferS);
    }
    std::printf("\nMedians over %zu pairs: window / command line %.4f in transfer time, %.2f in CPU; CPU / transfer "
                "%.2f %% (command line) and %.2f %% (window)\n",
                timeRatios.size(), Median(timeRatios), Median(cpuRatios), Median(cliShare), Median(windowShare));
    return allOk ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string bin;
    size_t imageBytes = 131072;
    std::string only;
    bool detail = false;
    std::string adapterLatencyMs;
    bool wireTrace = false;
    int windowPairs = 0;
    WineCli wine;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--bin" && i + 1 < argc)
            bin = argv[++i];
        else if (a == "--bytes" && i + 1 < argc)
            imageBytes = std::stoul(argv[++i]);
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--detail")
            detail = true;
        else if (a == "--adapter-latency" && i + 1 < argc)
            adapterLatencyMs = argv[++i];
        else if (a == "--wire-trace")
            wireTrace = true;
        else if (a == "--window-pairs" && i + 1 < argc)
            windowPairs = std::stoi(argv[++i]);
        else if (a == "--wine" && i + 1 < argc)
            wine.loader = argv[++i];
        else if (a == "--win-bin" && i + 1 < argc)
            wine.bin = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: skymont-bench --bin DIR [--bytes N] [--only NAME] [--detail] [--adapter-latency MS]\n"
                         "                     [--wire-trace] [--wine LOADER --win-bin WDIR] [--window-pairs N]\n"
                         "Paced uploads of an N-byte image (default 131072) against skymont-sim, one per\n"
                         "bootloader generation (--only: those whose name contains NAME), with the programs\n"
                         "skymont-sim and skymont-cli of DIR. --detail: how far each block's period (from\n"
                         "one block packet's arrival to the next) exceeds its floor. --wine: run WDIR's\n"
                         "skymont-cli.exe with the Wine loader LOADER in WINEPREFIX, COM7 mapped to the simulator.\n"
                         "--adapter-latency: every answer reaches the tool MS later, as through a USB serial\n"
                         "adapter whose latency timer is MS (the floor stays the line's own). --wire-trace:\n"
                         "skymont-cli writes its wire trace (SKYMONT_TRACE) while it uploads. --window-pairs:\n"
                         "N pairs of the L4 road's upload, skymont-cli and then the window (skymont --upload),\n"
                         "each timed and its CPU read the same way (the window on QT_QPA_PLATFORM, offscreen\n"
                         "when unset).\n");
            return 2;
        }
    }
    if (bin.empty() || imageBytes == 0 || imageBytes > 131072 || wine.loader.empty() != wine.bin.empty()) {
        std::fprintf(stderr, "skymont-bench: --bin DIR is required; --bytes must be 1..131072; --wine and --win-bin go together\n");
        return 2;
    }

    if (windowPairs > 0)
        return WindowPairs(bin, imageBytes, windowPairs);

    // How far a 20 ms and a 10 ms sleep overshoot on this machine now: the pauses between packets
    // are such sleeps, and their overshoot is in the turnaround of the generations that pause.
    auto overshootMs = [](int ms) {
        std::vector<double> over;
        for (int i = 0; i < 40; ++i) {
            const auto before = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            over.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count() - ms);
        }
        std::sort(over.begin(), over.end());
        return over[over.size() / 2];
    };
    const double over20 = overshootMs(20), over10 = overshootMs(10);

    std::printf("Paced upload of a %zu-byte image, 57600 baud 8N2 (11 bits a byte); %u CPUs, load average %s\n",
                imageBytes, std::thread::hardware_concurrency(), LoadAverage().c_str());
    std::printf("Median overshoot of a sleep on this machine: 20 ms: %.3f ms, 10 ms: %.3f ms\n", over20, over10);
    if (!wine.loader.empty())
        std::printf("skymont-cli.exe of %s under %s\n", wine.bin.c_str(), wine.loader.c_str());
    if (!adapterLatencyMs.empty())
        std::printf("Through a simulated USB serial adapter whose latency timer is %s ms\n", adapterLatencyMs.c_str());
    if (wireTrace)
        std::printf("skymont-cli writes its wire trace\n");
    std::printf("\n");
    std::printf("| Generation | Road | Blocks | Transfer (s) | Floor (s) | Ratio | Simulator late (s) | Ratio less it | "
                "Turnaround median (ms) | 90th pct (ms) | CPU in transfer (s) | CPU / transfer | CPU whole run (s) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    bool allOk = true;
    std::vector<std::pair<const Generation*, Result>> results;
    for (const Generation& g : kGenerations) {
        if (!only.empty() && std::string(g.name).find(only) == std::string::npos)
            continue;
        char pattern[] = "/tmp/skymont-bench-XXXXXX";
        if (!::mkdtemp(pattern))
            return 1;
        const fs::path dir = pattern;
        const Result r = Measure(g, bin, dir, imageBytes, wine, adapterLatencyMs, wireTrace);
        if (!r.ok) {
            allOk = false;
            std::printf("| %s | %s | %d | failed: %s | %.2f | | | | | | | | |\n", g.name, g.road, r.blocks,
                        r.failure.c_str(), r.floorS);
        } else {
            std::vector<double> t = r.turnaroundMs;
            std::sort(t.begin(), t.end());
            auto at = [&t](double q) { return t.empty() ? 0.0 : t[static_cast<size_t>(q * static_cast<double>(t.size() - 1))]; };
            std::printf("| %s | %s | %d | %.2f | %.2f | %.4f | %.3f | %.4f | %.3f | %.3f | %.2f | %.2f %% | %.2f |\n", g.name,
                        g.road, r.blocks, r.transferS, r.floorS, r.transferS / r.floorS, r.simLateS,
                        (r.transferS - r.simLateS) / r.floorS, at(0.5), at(0.9), r.cpuTransferS,
                        100.0 * r.cpuTransferS / r.transferS, r.cpuRunS);
            std::error_code ignored;
            fs::remove_all(dir, ignored);
            results.emplace_back(&g, r);
        }
        std::fflush(stdout);
    }
    if (detail && !results.empty()) {
        std::printf("\nBlock period less its floor (ms), over the block-to-block periods of each transfer:\n\n");
        std::printf("| Generation | Median | 90th percentile | 99th percentile | Largest | Periods over 5 ms late | Share of the gap from those |\n");
        std::printf("|---|---|---|---|---|---|---|\n");
        for (auto& [g, r] : results) {
            std::vector<double> e = r.excessMs;
            if (e.empty())
                continue;
            std::sort(e.begin(), e.end());
            auto at = [&e](double q) { return e[static_cast<size_t>(q * static_cast<double>(e.size() - 1))]; };
            double total = 0, late = 0;
            int lateCount = 0;
            for (double x : e) {
                total += x;
                if (x > 5) {
                    late += x;
                    ++lateCount;
                }
            }
            std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %d of %zu | %.0f %% |\n", g->name, at(0.5), at(0.9), at(0.99),
                        e.back(), lateCount, e.size(), total > 0 ? 100.0 * late / total : 0.0);
        }
    }
    return allOk ? 0 : 1;
}
