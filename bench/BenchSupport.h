#pragma once
// What the benchmarks share: the image and firmware file they upload, starting the programs under
// test, and the machine's state they report next to their numbers.
#include <sys/resource.h>
#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace bench {

constexpr double kBaud = 57600.0;
constexpr double kBitsPerByte = 11.0; // start bit, 8 data bits, two stop bits
constexpr int kPacketBytes = 260;     // command, block number (2), 256 data bytes, checksum

// A repeatable pseudo-random image of `length` bytes.
std::string Image(size_t length);

// A .fw file for a processor of the ACU: class prefix, no erase, the image as hex text raised by
// the 22-byte marker.
std::string FwFile(const std::string& image, const std::string& classPrefix = "ACU");

// Opens (truncating) a file for a child's output; the descriptor closes itself on exec.
int OpenLog(const std::string& path);

// Starts argv with standard input from /dev/null, standard output on outFd and standard error on
// errFd, and the given variables added to the environment. Returns the child's id.
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int outFd, int errFd);

// Waits (at most 5 s) until a simulator has made `path`, the link to its terminal.
bool WaitForLink(const std::string& path);

// User + system CPU seconds of a resource usage.
double CpuSeconds(const rusage& usage);

// The load averages over 1, 5 and 15 minutes, as /proc/loadavg has them.
std::string LoadAverage();

} // namespace bench
