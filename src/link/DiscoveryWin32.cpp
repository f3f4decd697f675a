// Discovery of the serial ports present now, through the device-setup service (SETUPAPI.DLL,
// loaded when needed, so that a system without it still runs the rest of the program).
//
// Every present device that exposes the COM-port device interface is asked for its "PortName"
// (from its hardware registry key) and, for a name of the form COM<digits>, for its description.
// Some drivers (virtual, Bluetooth and some USB ones) expose no such interface: every serial port
// the system has is also named in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM (the driver's device name,
// "\Device\VCP0", and its COM name), and each COM name found only there is added after the
// others, described by that driver's name.
// Nothing is cached: an adapter plugged in or removed is seen at the next call.
//
// Pins from SKYMONT_PORTS come on top ("COM7=COM5" opens \\.\COM5 as COM7, "COM7=\\.\CNCA0"
// opens that device): a pin takes the place of a discovered port of the same number, a pin for
// a new number is added after the discovered ports. A pinned device is not opened to see whether
// it exists (that would take it from whoever holds it); it counts as present, and opening it
// fails when it is not there.
#include "link/PortPins.h"
#include "link/SerialPort.h"

#include <windows.h>
#include <setupapi.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

using GetClassDevsFn = HDEVINFO(WINAPI*)(const GUID*, PCSTR, HWND, DWORD);
using EnumDeviceInfoFn = BOOL(WINAPI*)(HDEVINFO, DWORD, PSP_DEVINFO_DATA);
using OpenDevRegKeyFn = HKEY(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, DWORD, DWORD, DWORD, REGSAM);
using GetDeviceRegistryPropertyFn = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, DWORD, PDWORD, PBYTE, DWORD, PDWORD);
using DestroyDeviceInfoListFn = BOOL(WINAPI*)(HDEVINFO);

// The device interface class of serial ports, {86E0D1E0-8089-11D0-9CE4-08003E301F73}.
constexpr GUID kComPortInterface = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

constexpr DWORD kBufferBytes = 256;

// The library is unloaded on every way out.
struct Library {
    HMODULE module = ::LoadLibraryA("SETUPAPI.DLL");
    ~Library()
    {
        if (module != nullptr)
            ::FreeLibrary(module);
    }
    template <typename Fn>
    Fn Find(const char* name) const
    {
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    }
};

// The text of a string value read into a buffer that may lack its terminating zero.
std::string BufferText(const BYTE* buffer, DWORD bytes)
{
    const char* text = reinterpret_cast<const char*>(buffer);
    return std::string(text, ::strnlen(text, bytes));
}

// A port name: "COM" (any letter case) followed by one or more decimal digits. False for
// anything else, and for a number too large to hold.
bool ParsePortName(const std::string& name, unsigned& number)
{
    if (name.size() <= 3)
        return false;
    for (size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
            return false;
    unsigned long long value = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
        value = value * 10 + static_cast<unsigned>(name[i] - '0');
        if (value > UINT_MAX)
            return false;
    }
    number = static_cast<unsigned>(value);
    return true;
}

bool SetupApiPorts(std::vector<unsigned>& numbers, std::vector<std::string>& descriptions)
{
    Library setupApi;
    if (setupApi.module == nullptr)
        return false;
    const auto openDevRegKey = setupApi.Find<OpenDevRegKeyFn>("SetupDiOpenDevRegKey");
    const auto getClassDevs = setupApi.Find<GetClassDevsFn>("SetupDiGetClassDevsA");
    const auto getProperty = setupApi.Find<GetDeviceRegistryPropertyFn>("SetupDiGetDeviceRegistryPropertyA");
    const auto destroyList = setupApi.Find<DestroyDeviceInfoListFn>("SetupDiDestroyDeviceInfoList");
    const auto enumDeviceInfo = setupApi.Find<EnumDeviceInfoFn>("SetupDiEnumDeviceInfo");
    if (!openDevRegKey || !getClassDevs || !getProperty || !destroyList || !enumDeviceInfo) {
        ::FreeLibrary(setupApi.module);
        setupApi.module = nullptr;
        ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }

    const HDEVINFO devices = getClassDevs(&kComPortInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (devices == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        ::FreeLibrary(setupApi.module);
        setupApi.module = nullptr;
        ::SetLastError(error);
        return false;
    }
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!enumDeviceInfo(devices, index, &device))
            break;
        bool found = false;
        const HKEY key = openDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
        if (key != INVALID_HANDLE_VALUE && key != nullptr) {
            BYTE name[kBufferBytes] = {};
            DWORD type = 0;
            DWORD size = sizeof name;
            if (::RegQueryValueExA(key, "PortName", nullptr, &type, name, &size) == ERROR_SUCCESS && type == REG_SZ) {
                unsigned number = 0;
                if (ParsePortName(BufferText(name, size), number)) {
                    numbers.push_back(number);
                    found = true;
                }
            }
            ::RegCloseKey(key);
        }
        if (found) {
            BYTE text[kBufferBytes] = {};
            DWORD type = 0;
            std::string description;
            if (getProperty(devices, &device, SPDRP_DEVICEDESC, &type, text, sizeof text, nullptr) &&
                (type == REG_SZ || type == REG_EXPAND_SZ))
                description = BufferText(text, sizeof text);
            descriptions.push_back(description);
        }
    }
    destroyList(devices);
    return true;
}

// The COM names of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM that are not in `numbers` yet, added with
// their driver's device name as the description. False when the key cannot be read (a system
// without serial ports has none).
bool DeviceMapPorts(std::vector<unsigned>& numbers, std::vector<std::string>& descriptions)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return false;
    for (DWORD index = 0;; ++index) {
        char name[kBufferBytes] = {};
        DWORD nameSize = sizeof name; // in characters, without the terminating zero on return
        BYTE data[kBufferBytes] = {};
        DWORD dataSize = sizeof data;
        DWORD type = 0;
        const LONG result = ::RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue; // a value too long for a port's name, or not text
        unsigned number = 0;
        if (!ParsePortName(BufferText(data, dataSize), number))
            continue;
        bool known = false;
        for (unsigned n : numbers)
            known = known || n == number;
        if (known)
            continue;
        numbers.push_back(number);
        descriptions.push_back(std::string(name, nameSize));
    }
    ::RegCloseKey(key);
    return true;
}

// The ports the system has: the setup API's, then those only the device map names. False when
// neither could be read.
bool SystemPorts(std::vector<unsigned>& numbers, std::vector<std::string>& descriptions)
{
    const bool listed = SetupApiPorts(numbers, descriptions);
    if (!listed) {
        numbers.clear();
        descriptions.clear();
    }
    const bool mapped = DeviceMapPorts(numbers, descriptions);
    return listed || mapped;
}

// The device path for a pin's device: "COM5" (any letter case) opens \\.\COM5, anything else is
// taken as the path itself.
std::string PinnedPath(const std::string& device)
{
    unsigned number = 0;
    if (ParsePortName(device, number))
        return "\\\\.\\" + device;
    return device;
}

} // namespace

bool EnumerateSerialPorts(std::vector<unsigned>& numbers, std::vector<std::string>& descriptions)
{
    numbers.clear();
    descriptions.clear();
    const bool discovered = SystemPorts(numbers, descriptions);
    if (!discovered) {
        numbers.clear();
        descriptions.clear();
        if (std::getenv("SKYMONT_PORTS") == nullptr)
            return false;
    }
    for (const auto& [number, device] : PinnedPorts()) {
        bool replaced = false;
        for (size_t i = 0; i < numbers.size(); ++i)
            if (numbers[i] == number) {
                descriptions[i] = device;
                replaced = true;
            }
        if (!replaced) {
            numbers.push_back(number);
            descriptions.push_back(device);
        }
    }
    return true;
}

std::string SerialPortPath(unsigned number)
{
    std::string path;
    for (const auto& [pinned, device] : PinnedPorts())
        if (pinned == number)
            path = PinnedPath(device); // a later pin for the same number wins
    if (!path.empty())
        return path;
    std::vector<unsigned> numbers;
    std::vector<std::string> descriptions;
    if (SystemPorts(numbers, descriptions))
        for (unsigned n : numbers)
            if (n == number)
                return "\\\\.\\COM" + std::to_string(number);
    return {};
}

// The adapter's serial number is not looked up on Windows (it would take the device's parent in
// the configuration manager's tree); the history then records none.
std::string UsbSerialNumber(const std::string&) { return {}; }

// Windows gives each adapter its COM number and keeps it: nothing to pin.
void PinAdapters() {}
void UnpinAdapters() {}

std::string AdapterChange(unsigned, const std::string&) { return {}; }
