// The power state on Linux: UPower over the system bus.
#include "base/Power.h"

#include <cmath>

#include "base/SystemBusPosix.h"

namespace {

constexpr const char* kUPower = "org.freedesktop.UPower";

// One property through org.freedesktop.DBus.Properties.Get; false with the reason in `why`.
template <typename T>
bool ReadProperty(sd_bus* bus, const char* path, const char* interface, const char* name, char type, T& value,
                  std::string& why)
{
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_get_property_trivial(bus, kUPower, path, interface, name, &error, type, &value);
    if (r < 0)
        why = "UPower did not say " + std::string(name) + ": " + systembus::ErrorText(error, r);
    sd_bus_error_free(&error);
    return r >= 0;
}

} // namespace

PowerState ReadPowerState()
{
    PowerState state;
    systembus::Connection bus;
    if (!bus.Get()) {
        state.problem = bus.Problem();
        return state;
    }
    int onBattery = 0;
    if (!ReadProperty(bus.Get(), "/org/freedesktop/UPower", kUPower, "OnBattery", 'b', onBattery, state.problem))
        return state;
    state.known = true;
    state.onBattery = onBattery != 0;
    // The display device stands for all the batteries together; without one present the level
    // stays unknown.
    const char* display = "/org/freedesktop/UPower/devices/DisplayDevice";
    const char* device = "org.freedesktop.UPower.Device";
    int present = 0;
    double percentage = 0;
    std::string ignored;
    if (ReadProperty(bus.Get(), display, device, "IsPresent", 'b', present, ignored) && present != 0 &&
        ReadProperty(bus.Get(), display, device, "Percentage", 'd', percentage, ignored) && percentage >= 0 &&
        percentage <= 100)
        state.percent = static_cast<int>(std::floor(percentage));
    return state;
}
