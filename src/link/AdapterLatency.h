#pragma once
#include <optional>
#include <string>

// USB serial adapters hold small replies back: the adapter hands received bytes to the PC when its
// buffer fills or when its latency timer runs out (16 ms by default on FTDI's adapters). The
// protocols wait for a one-byte answer after every block or page, so each answer then comes up
// to one timer period late. These functions find that timer and say how to lower it.

// A timer above this is worth lowering; 1 ms is what the drivers allow at the least.
inline constexpr int kLatencyTimerAdviceAboveMs = 2;

struct AdapterLatency {
    int timerMs = 0;
    std::string where; // Linux: the sysfs file it was read from; Windows: the driver's registry key
};

// Where the timers are looked up: on Linux the sysfs root ("/sys"), on Windows the key under
// HKEY_LOCAL_MACHINE that holds the FTDI driver's devices ("SYSTEM\CurrentControlSet\Enum\FTDIBUS").
std::string DefaultLatencyRoot();

// The latency timer of the USB serial adapter behind devicePath; none when the device is no such
// adapter or its driver has no timer to read (a pseudo-terminal, a built-in port, another driver).
// Linux: <root>/class/tty/<name>/device/latency_timer, name being the device the path leads to
// (through symbolic links such as /dev/serial/by-id/...). Windows: the LatencyTimer value of the
// "Device Parameters" key under root whose PortName is the port of a path \\.\COMn.
std::optional<AdapterLatency> ReadAdapterLatency(const std::string& devicePath, const std::string& root);

// What to tell the engineer about that timer on this system: empty when it is low enough.
std::string AdapterLatencyAdviceText(const std::string& portName, const std::string& devicePath,
                                     const AdapterLatency& latency);

// The advice for the port now (looked up under DefaultLatencyRoot()), or the empty text.
std::string AdapterLatencyAdvice(const std::string& portName, const std::string& devicePath);
