#pragma once
#include <string>

// What the computer runs on, as an upload sees it before it starts.
struct PowerState {
    bool known = false;     // false: the system could not say (no power service, no bus)
    bool onBattery = false; // running on its battery, not on mains
    int percent = -1;       // the battery's level, 0-100; -1 when unknown
    std::string problem;    // why it is not known, in words for a message
};

// Asks the system: UPower over the system bus on Linux (OnBattery, and the display device's
// Percentage), the system power status on Windows.
PowerState ReadPowerState();

// How an upload treats the power it found: below refuseBelow % on battery it does not start
// (unless the engineer says to go on anyway), below warnBelow % it warns in its confirmation.
struct PowerLimits {
    int refuseBelow = 25;
    int warnBelow = 50;
};
enum class PowerVerdict { Go, Warn, Refuse };
PowerVerdict JudgePower(const PowerState& state, const PowerLimits& limits);

// The state as the upload history keeps it: "mains", "battery 30%", "battery" when the level is
// unknown; empty when the state is unknown.
std::string PowerStateText(const PowerState& state);

// How a front end has the console treat the computer's power around an upload. A console whose
// Env has none does neither: no power check, no keep-awake (the tests of the core).
struct PowerPolicy {
    PowerState (*read)() = ReadPowerState; // where the state comes from
    PowerLimits limits;
    // The command line checks the power and keeps the computer awake itself, once for all its
    // ports: it gives the state it found here, and the console then only warns and records.
    bool frontEndChecked = false;
    PowerState found;
    bool saidNotAwake = false; // the missing keep-awake has been said (once per policy)
};
