// The latency timer of a USB serial adapter on Linux: the usb-serial device's latency_timer
// attribute in sysfs (FTDI's driver has it; it is also where the engineer lowers it).
#include "link/AdapterLatency.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/Format.h"

namespace fs = std::filesystem;

std::string DefaultLatencyRoot() { return "/sys"; }

std::optional<AdapterLatency> ReadAdapterLatency(const std::string& devicePath, const std::string& root)
{
    if (devicePath.empty())
        return std::nullopt;
    // The terminal's name is that of the device the path leads to: /dev/serial/by-id/usb-FTDI_...
    // and a pin's own link name the same ttyUSB0.
    std::error_code ec;
    fs::path device = fs::canonical(devicePath, ec);
    if (ec)
        device = devicePath;
    const std::string name = device.filename().string();
    if (name.empty())
        return std::nullopt;
    const fs::path file = fs::path(root) / "class" / "tty" / name / "device" / "latency_timer";
    std::ifstream in(file);
    std::string text;
    if (!in || !std::getline(in, text))
        return std::nullopt;
    int value = 0;
    size_t digits = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        value = value * 10 + (c - '0');
        if (++digits > 6)
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    return AdapterLatency{value, file.string()};
}

std::string AdapterLatencyAdviceText(const std::string& portName, const std::string& devicePath,
                                     const AdapterLatency& latency)
{
    if (latency.timerMs <= kLatencyTimerAdviceAboveMs)
        return {};
    return Format("%s (%s): the USB serial adapter holds every reply back until its latency timer of %d ms runs "
                  "out, which can make an upload up to a third slower. To set it to 1 ms until the adapter is "
                  "plugged in again:\n"
                  "    echo 1 | sudo tee %s\n"
                  "and for good, a udev rule in /etc/udev/rules.d/99-usb-serial-latency.rules:\n"
                  "    ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", ATTR{latency_timer}=\"1\"",
                  portName.c_str(), devicePath.c_str(), latency.timerMs, latency.where.c_str());
}

std::string AdapterLatencyAdvice(const std::string& portName, const std::string& devicePath)
{
    const std::optional<AdapterLatency> latency = ReadAdapterLatency(devicePath, DefaultLatencyRoot());
    return latency ? AdapterLatencyAdviceText(portName, devicePath, *latency) : std::string();
}
