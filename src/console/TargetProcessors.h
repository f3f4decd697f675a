#pragma once
#include <array>
#include <string>
#include <string_view>

// The target processors, addressed by (target port, config): 0 the ACU's "PC Port", 1 its
// "DN Port"; config is the processor index within the port. Tokens are matched in file names and
// descriptor target texts (followed by "_"); each row ends at its first empty entry.
namespace targets {

inline constexpr std::array<std::array<std::string_view, 5>, 2> kTokens{{
    {"MAIN", "PCU", "STAB", "POL", "USB"},
    {"GYRO", "MODEM", "USBL", "", ""},
}};

inline constexpr std::array<std::array<std::string_view, 5>, 2> kNames{{
    {"ACU Main", "Antenna PCU", "Antenna STAB", "Antenna Pol", "ACU USB"},
    {"ACU Gyro", "ACU Modem", "ACU USB", "", ""},
}};

inline constexpr std::string_view kLibraryName = "Library";

// The name shown for a target: antenna type 0 calls PC config 0 "ACU" and config 1 "Controller";
// types 1 and 4 call PC config 0 "Mediator"; a library (image kind 2) is "Library".
inline std::string Name(int antennaType, int port, int config, int imageKind)
{
    if (imageKind == 2)
        return std::string(kLibraryName);
    if (port < 0 || port > 1 || config < 0 || config > 4)
        return "";
    if (port == 0 && config == 0) {
        if (antennaType == 0)
            return "ACU";
        if (antennaType == 1 || antennaType == 4)
            return "Mediator";
    }
    if (port == 0 && config == 1 && antennaType == 0)
        return "Controller";
    return std::string(kNames[port][config]);
}

} // namespace targets
