// Discovery of the serial ports present now, and the COM numbers they go by.
//
// Two sources, read afresh on every call (nothing is cached, so an adapter plugged in or
// removed is seen at the next call):
//
// 1. The kernel's tty class, /sys/class/tty. A tty counts as a serial port when it has a real
//    device behind it with a driver bound (ttyS*, ttyUSB*, ttyACM*, ttyAMA*, ...); virtual
//    consoles, the console and ptmx have none. A ttyS* line whose UART type is PORT_UNKNOWN (0)
//    is a placeholder the 8250 driver registers without hardware, and is left out. The device
//    node /dev/<name> must exist.
//    Numbering: the ports found are put in this order and numbered COM1, COM2, ... in turn:
//      built-in UARTs ttyS*    (by their line number),
//      USB serial adapters ttyUSB* (by number),
//      USB modem-class devices ttyACM* (by number),
//      any other serial tty    (by name, then number).
//    So built-in ports keep the low numbers, as on a PC, and the numbering only changes when
//    a device is added or removed.
//
// 2. Pins from the environment: SKYMONT_PORTS="COM7=/dev/pts/3,COM8=/dev/ttyUSB1" gives fixed
//    numbers to device paths (a pseudo-terminal included). Each entry whose path exists now is
//    present under its number and takes the place of a discovered port of the same number; a
//    later entry for the same number wins. Entries not of the form COM<1..255>=<path> are
//    ignored.
//
// Descriptions: a USB device's product string when there is one, else the device's name
// (ttyS0) or, for a pin, its path.
//
// Enumeration fails only when /sys/class/tty cannot be read and SKYMONT_PORTS is not set;
// pins still work on a machine without sysfs.
#include "link/SerialPort.h"
#include "link/PortPins.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <tuple>

namespace {

namespace fs = std::filesystem;

struct PresentPort {
    std::string path;
    std::string description;
};

bool ReadFirstLine(const fs::path& file, std::string& line)
{
    std::ifstream in(file);
    if (!in || !std::getline(in, line))
        return false;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return true;
}

bool IsCharDevice(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// A text attribute of the USB device a tty sits on ("product", "serial"): walk up from the tty's
// device (a usb-serial port or a USB interface) to the first directory describing a USB device.
std::string UsbAttribute(const fs::path& ttyClassDir, const char* attribute)
{
    std::error_code ec;
    fs::path dir = fs::canonical(ttyClassDir / "device", ec);
    if (ec)
        return {};
    const fs::path top = "/sys/devices";
    for (int level = 0; level < 6 && dir != top && dir.has_relative_path(); ++level, dir = dir.parent_path()) {
        if (fs::exists(dir / "idVendor", ec)) {
            std::string value;
            ReadFirstLine(dir / attribute, value);
            return value;
        }
    }
    return {};
}

std::string UsbProduct(const fs::path& ttyClassDir) { return UsbAttribute(ttyClassDir, "product"); }

// Sort key of a tty name: the family, then the number at its end, then the name.
std::tuple<int, std::string, unsigned long, std::string> OrderKey(const std::string& name)
{
    size_t digits = name.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])))
        --digits;
    const std::string stem = name.substr(0, digits);
    const unsigned long number = digits < name.size() ? std::strtoul(name.c_str() + digits, nullptr, 10) : 0;
    int family = 3;
    if (stem == "ttyS")
        family = 0;
    else if (stem == "ttyUSB")
        family = 1;
    else if (stem == "ttyACM")
        family = 2;
    return {family, family == 3 ? stem : std::string(), number, name};
}

// A ttyS* line with no UART behind it reports type 0 (PORT_UNKNOWN).
bool IsPlaceholderUart(const std::string& name, const fs::path& ttyClassDir)
{
    if (name.rfind("ttyS", 0) != 0)
        return false;
    std::string type;
    return ReadFirstLine(ttyClassDir / "type", type) && type == "0";
}

struct FoundTty {
    std::string name;
    std::string path;
    std::string description;
};

// False when the tty class cannot be read at all.
bool DiscoverTtys(std::vector<FoundTty>& found)
{
    found.clear();
    std::error_code ec;
    fs::directory_iterator it("/sys/class/tty", ec);
    if (ec)
        return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const fs::path dir = it->path();
        const std::string name = dir.filename().string();
        std::error_code ignored;
        if (!fs::exists(dir / "device" / "driver", ignored))
            continue;
        if (IsPlaceholderUart(name, dir))
            continue;
        // The node name the kernel gives, which may differ from the class entry's name.
        std::string devName = name;
        std::ifstream uevent(dir / "uevent");
        for (std::string line; std::getline(uevent, line);)
            if (line.rfind("DEVNAME=", 0) == 0 && line.size() > 8)
                devName = line.substr(8);
        const std::string path = "/dev/" + devName;
        if (!IsCharDevice(path))
            continue;
        std::string description = UsbProduct(dir);
        if (description.empty())
            description = name;
        found.push_back({name, path, description});
    }
    std::sort(found.begin(), found.end(),
              [](const FoundTty& a, const FoundTty& b) { return OrderKey(a.name) < OrderKey(b.name); });
    return true;
}

// The description of a pinned path: the USB product string of the device when the kernel
// knows it as a USB tty, else the path itself.
std::string PinnedDescription(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        const fs::path classDir = "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
                                  std::to_string(minor(st.st_rdev));
        std::string product = UsbProduct(classDir);
        if (!product.empty())
            return product;
    }
    return path;
}

// The ports present now by number. False when neither the tty class nor pins are available.
bool PresentPorts(std::map<unsigned, PresentPort>& ports)
{
    ports.clear();
    std::vector<FoundTty> found;
    const bool discovered = DiscoverTtys(found);
    unsigned number = 0;
    for (FoundTty& tty : found)
        ports[++number] = {std::move(tty.path), std::move(tty.description)};

    const auto pins = PinnedPorts();
    if (std::getenv("SKYMONT_PORTS") == nullptr)
        return discovered;
    for (const auto& [pinned, path] : pins) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0)
            ports[pinned] = {path, PinnedDescription(path)};
    }
    return true;
}

} // namespace

bool EnumerateSerialPorts(std::vector<unsigned>& numbers, std::vector<std::string>& descriptions)
{
    numbers.clear();
    descriptions.clear();
    std::map<unsigned, PresentPort> ports;
    if (!PresentPorts(ports))
        return false;
    for (auto& [number, port] : ports) {
        numbers.push_back(number);
        descriptions.push_back(std::move(port.description));
    }
    return true;
}

std::string SerialPortPath(unsigned number)
{
    std::map<unsigned, PresentPort> ports;
    PresentPorts(ports);
    auto it = ports.find(number);
    return it == ports.end() ? std::string() : it->second.path;
}

namespace {

// What tells the adapter behind a device path from any other, across renumbering: a USB adapter's
// serial number, else the USB device's place on its bus; for any other device its device number.
// Empty when nothing is there.
std::string AdapterIdentity(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return {};
    const std::string number = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    const fs::path classDir = "/sys/dev/char/" + number;
    const std::string serial = UsbAttribute(classDir, "serial");
    if (!serial.empty())
        return "USB adapter with serial number " + serial;
    std::error_code ec;
    fs::path dir = fs::canonical(classDir / "device", ec);
    for (int level = 0; !ec && level < 6 && dir.has_relative_path(); ++level, dir = dir.parent_path())
        if (fs::exists(dir / "idVendor", ec))
            return "USB adapter at " + dir.filename().string();
    return "device " + number;
}

struct AdapterPins {
    std::mutex mutex;
    std::map<unsigned, std::string> identities;
};

AdapterPins& Pins()
{
    static AdapterPins pins;
    return pins;
}

} // namespace

void PinAdapters()
{
    std::map<unsigned, PresentPort> ports;
    PresentPorts(ports);
    AdapterPins& pins = Pins();
    std::lock_guard<std::mutex> lock(pins.mutex);
    pins.identities.clear();
    for (const auto& [number, port] : ports) {
        std::string identity = AdapterIdentity(port.path);
        if (!identity.empty())
            pins.identities[number] = std::move(identity);
    }
}

void UnpinAdapters()
{
    AdapterPins& pins = Pins();
    std::lock_guard<std::mutex> lock(pins.mutex);
    pins.identities.clear();
}

std::string AdapterChange(unsigned number, const std::string& path)
{
    std::string pinned;
    {
        AdapterPins& pins = Pins();
        std::lock_guard<std::mutex> lock(pins.mutex);
        const auto it = pins.identities.find(number);
        if (it == pins.identities.end())
            return {};
        pinned = it->second;
    }
    const std::string now = AdapterIdentity(path);
    if (now == pinned)
        return {};
    return "it now leads to " + path + " (" + (now.empty() ? std::string("nothing") : now) + "), not to the " + pinned +
           " it led to when this run began";
}

std::string UsbSerialNumber(const std::string& devicePath)
{
    if (devicePath.empty())
        return {};
    // /dev/serial/by-id/... and other links lead to the tty's own node, named as in the tty class.
    std::error_code ec;
    const fs::path node = fs::canonical(devicePath, ec);
    if (ec)
        return {};
    return UsbAttribute(fs::path("/sys/class/tty") / node.filename(), "serial");
}
