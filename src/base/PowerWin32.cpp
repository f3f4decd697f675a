// The power state on Windows: the system power status.
#include "base/Power.h"

#include <windows.h>

#include "base/SystemErrorText.h"

PowerState ReadPowerState()
{
    PowerState state;
    SYSTEM_POWER_STATUS status{};
    if (!::GetSystemPowerStatus(&status)) {
        state.problem = "the system power status is not known: " + SystemErrorText(::GetLastError());
        return state;
    }
    // ACLineStatus: 0 offline, 1 online, 255 unknown; BatteryLifePercent 255 when unknown;
    // BatteryFlag 128: no battery.
    if (status.ACLineStatus == 255) {
        state.problem = "the system does not say whether it runs on mains";
        return state;
    }
    state.known = true;
    state.onBattery = status.ACLineStatus == 0 && status.BatteryFlag != 128;
    if (status.BatteryLifePercent <= 100 && status.BatteryFlag != 128)
        state.percent = status.BatteryLifePercent;
    return state;
}
