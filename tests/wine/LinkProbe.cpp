// skymont-linkprobe.exe: runs link operations given on its command line, one result line each on
// standard output, so that a test on the Linux side can drive the Windows link under Wine against
// a pseudo-terminal and look at the terminal between the steps.
//   open NAME BAUD TIMEOUT   -> open <result> <errno>
//   read N PRESET            -> read <result> <buffer after the read, hex> <elapsed microseconds>
//   within MS PRESET         -> within <result> <byte after the wait, hex> <elapsed microseconds>
//   write HEX                -> write <result>
//   timeouts MS              -> timeouts <result> <GetTimeout>
//   timeout | purge | close  -> timeout <GetTimeout> | purge <result> | close <result>
//   received                 -> received <PurgeReceived's result>
//   ports                    -> ports <n>,<n>,...
//   described N              -> described <COMN's description as discovery gives it, or ->
//   hold                     -> hold, then waits for a line on standard input
//   latency ROOT PATH        -> latency <the adapter's latency timer in ms, or -> (looked up under
//                               HKEY_LOCAL_MACHINE\ROOT instead of the FTDI driver's own key)
#include "link/AdapterLatency.h"
#include "link/SerialPort.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ToHex(const std::vector<uint8_t>& bytes)
{
    std::string hex;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        hex += two;
    }
    return hex.empty() ? "-" : hex;
}

} // namespace

int main(int argc, char** argv)
{
    CSerialPortPellor port;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& op = args[i];
        auto next = [&]() { return i + 1 < args.size() ? args[++i] : std::string(); };
        if (op == "open") {
            const std::string name = next();
            const int baud = std::atoi(next().c_str());
            const int timeout = std::atoi(next().c_str());
            const int result = port.Open(name, baud, timeout);
            std::printf("open %d %d\n", result, port.LastOpenErrno());
        } else if (op == "read") {
            const int length = std::atoi(next().c_str());
            std::vector<uint8_t> buffer = FromHex(next());
            buffer.resize(static_cast<size_t>(length));
            const auto start = std::chrono::steady_clock::now();
            const int result = port.Read(buffer.data(), length);
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
            std::printf("read %d %s %lld\n", result, ToHex(buffer).c_str(), static_cast<long long>(us.count()));
        } else if (op == "within") {
            const int waitMs = std::atoi(next().c_str());
            std::vector<uint8_t> byte = FromHex(next());
            byte.resize(1);
            const auto start = std::chrono::steady_clock::now();
            const int result = port.ReadByteWithin(byte.data(), waitMs);
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
            std::printf("within %d %s %lld\n", result, ToHex(byte).c_str(), static_cast<long long>(us.count()));
        } else if (op == "write") {
            const std::vector<uint8_t> bytes = FromHex(next());
            std::printf("write %d\n", port.Write(bytes.data(), static_cast<int>(bytes.size())));
        } else if (op == "timeouts") {
            const int result = port.SetTimeouts(std::atoi(next().c_str()));
            std::printf("timeouts %d %d\n", result, port.GetTimeout());
        } else if (op == "timeout") {
            std::printf("timeout %d\n", port.GetTimeout());
        } else if (op == "purge") {
            std::printf("purge %d\n", port.Purge());
        } else if (op == "received") {
            std::printf("received %d\n", port.PurgeReceived());
        } else if (op == "close") {
            std::printf("close %d\n", port.Close());
        } else if (op == "ports") {
            std::vector<unsigned> numbers;
            std::vector<std::string> descriptions;
            const bool ran = EnumerateSerialPorts(numbers, descriptions);
            std::string list;
            for (unsigned n : numbers)
                list += (list.empty() ? "" : ",") + std::to_string(n);
            std::printf("ports %d %s\n", ran ? 1 : 0, list.empty() ? "-" : list.c_str());
        } else if (op == "described") {
            const unsigned wanted = static_cast<unsigned>(std::stoul(next()));
            std::vector<unsigned> numbers;
            std::vector<std::string> descriptions;
            std::string description = "-";
            if (EnumerateSerialPorts(numbers, descriptions))
                for (size_t i = 0; i < numbers.size(); ++i)
                    if (numbers[i] == wanted)
                        description = descriptions[i];
            std::printf("described %s\n", description.c_str());
        } else if (op == "latency") {
            const std::string root = next();
            const std::optional<AdapterLatency> latency = ReadAdapterLatency(next(), root);
            if (latency)
                std::printf("latency %d\n", latency->timerMs);
            else
                std::printf("latency -\n");
        } else if (op == "hold") {
            std::printf("hold\n");
            std::fflush(stdout);
            std::string line;
            std::getline(std::cin, line);
        } else {
            std::printf("unknown %s\n", op.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
