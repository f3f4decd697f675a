// The latency timer of a USB serial adapter on Windows: FTDI's driver keeps it as the DWORD value
// LatencyTimer (ms) in each port's "Device Parameters" key, beside the port's PortName, under
// HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Enum\FTDIBUS\<device>\<instance>.
#include "link/AdapterLatency.h"

#include <windows.h>

#include <cctype>
#include <cstring>

#include "base/Format.h"

namespace {

// Room for one subkey name or PortName value; a longer subkey name makes RegEnumKeyExA fail, and
// ForEachSubkey then passes over it.
constexpr DWORD kNameBytes = 256;

// The port of a device path \\.\COMn ("COMn"), or the empty text for any other path.
std::string PortOfPath(const std::string& devicePath)
{
    const std::string prefix = "\\\\.\\";
    if (devicePath.rfind(prefix, 0) != 0)
        return {};
    const std::string name = devicePath.substr(prefix.size());
    // "COM" alone is too short; "\\.\com12" passes with any letter case and comes back as "com12",
    // which the _stricmp below still matches against a PortName of "COM12".
    if (name.size() <= 3 || _strnicmp(name.c_str(), "COM", 3) != 0)
        return {};
    for (size_t i = 3; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return {};
    return name;
}

// The names of the subkeys of key.
template <typename Each>
void ForEachSubkey(HKEY key, Each each)
{
    // Calls each with every subkey name in turn; each returns true to end the walk early.
    for (DWORD index = 0;; ++index) {
        char name[kNameBytes];
        // Reset on every pass, since RegEnumKeyExA replaces it with the length of the name it
        // returned, terminator left out.
        DWORD size = sizeof name;
        const LONG r = ::RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS)
            return;
        // A subkey that cannot be read is skipped; the index still moves on to the next one.
        if (r != ERROR_SUCCESS)
            continue;
        if (each(std::string(name, size)))
            return;
    }
}

} // namespace

std::string DefaultLatencyRoot() { return "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS"; }

std::optional<AdapterLatency> ReadAdapterLatency(const std::string& devicePath, const std::string& root)
{
    const std::string port = PortOfPath(devicePath);
    if (port.empty())
        return std::nullopt;
    HKEY top = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, root.c_str(), 0, KEY_READ, &top) != ERROR_SUCCESS)
        return std::nullopt;
    std::optional<AdapterLatency> found;
    // Two levels, device then instance, each holding a Device Parameters key; the first port whose
    // PortName matches ends both walks.
    ForEachSubkey(top, [&](const std::string& device) {
        HKEY deviceKey = nullptr;
        if (::RegOpenKeyExA(top, device.c_str(), 0, KEY_READ, &deviceKey) != ERROR_SUCCESS)
            return false;
        ForEachSubkey(deviceKey, [&](const std::string& instance) {
            const std::string path = instance + "\\Device Parameters";
            HKEY parameters = nullptr;
            if (::RegOpenKeyExA(deviceKey, path.c_str(), 0, KEY_QUERY_VALUE, &parameters) != ERROR_SUCCESS)
                return false;
            char name[kNameBytes] = {};
            DWORD type = 0;
            // One byte short of the buffer so a value stored without its zero still ends in one;
            // strnlen below also stops at the size returned.
            DWORD size = sizeof name - 1;
            if (::RegQueryValueExA(parameters, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) ==
                    ERROR_SUCCESS &&
                type == REG_SZ && _stricmp(std::string(name, ::strnlen(name, size)).c_str(), port.c_str()) == 0) {
                DWORD timer = 0;
                DWORD timerSize = sizeof timer;
                // A LatencyTimer that is missing or not a DWORD leaves found empty, so the search
                // goes on to later instances.
                if (::RegQueryValueExA(parameters, "LatencyTimer", nullptr, &type, reinterpret_cast<BYTE*>(&timer),
                                       &timerSize) == ERROR_SUCCESS &&
                    type == REG_DWORD)
                    found = AdapterLatency{static_cast<int>(timer),
                                           "HKEY_LOCAL_MACHINE\\" + root + "\\" + device + "\\" + path};
            }
            ::RegCloseKey(parameters);
            return found.has_value();
        });
        ::RegCloseKey(deviceKey);
        return found.has_value();
    });
    ::RegCloseKey(top);
    return found;
}

// devicePath goes unused: the Windows advice names only the port.
std::string AdapterLatencyAdviceText(const std::string& portName, const std::string&, const AdapterLatency& latency)
{
    // At the adapter's default of 16 ms this gives the advice; 1 or 2 ms gives the empty text.
    if (latency.timerMs <= kLatencyTimerAdviceAboveMs)
        return {};
    return Format("%s: the USB serial adapter holds every reply back until its latency timer of %d ms runs out, "
                  "which can make an upload up to a third slower. Set it to 1 ms in the Device Manager: Ports "
                  "(COM & LPT), the adapter's Properties, Port Settings, Advanced..., Latency Timer (msec).",
                  portName.c_str(), latency.timerMs);
}

std::string AdapterLatencyAdvice(const std::string& portName, const std::string& devicePath)
{
    const std::optional<AdapterLatency> latency = ReadAdapterLatency(devicePath, DefaultLatencyRoot());
    return latency ? AdapterLatencyAdviceText(portName, devicePath, *latency) : std::string();
}
