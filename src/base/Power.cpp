#include "base/Power.h"

#include "base/Format.h"

PowerVerdict JudgePower(const PowerState& state, const PowerLimits& limits)
{
    // A level the system does not give cannot be judged: the upload goes on, as on mains.
    if (!state.known || !state.onBattery || state.percent < 0)
        return PowerVerdict::Go;
    if (state.percent < limits.refuseBelow)
        return PowerVerdict::Refuse;
    if (state.percent < limits.warnBelow)
        return PowerVerdict::Warn;
    return PowerVerdict::Go;
}

std::string PowerStateText(const PowerState& state)
{
    if (!state.known)
        return {};
    if (!state.onBattery)
        return "mains";
    return state.percent < 0 ? "battery" : Format("battery %d%%", state.percent);
}
