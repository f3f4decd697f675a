#pragma once
#include <array>
#include <string_view>

// The antenna product catalogue: one row per antenna type 0-5. The antenna type selects the
// bootloader generation, the library layout and the targets reachable on each ACU port.
namespace catalogue {

constexpr int kTypeCount = 6;

struct AntennaFamily {
    std::string_view label;      // the family label, e.g. "R7/R5"
    std::string_view titleName;  // shown in the window title and in product texts
    std::string_view familyCode; // carried in a descriptor container's product text, before "_"
    int pcTargets;               // target processors reachable on the PC Port
    int dnTargets;               // ... and on the DN Port
};

inline constexpr std::array<AntennaFamily, kTypeCount> kFamilies{{
    {"R7/R5", "u&uw&s", "R7", 2, 0},
    {"JN", "jMediator", "JN", 1, 0},
    {"J4/J7", "j&jw", "J", 3, 1},
    {"L4", "l", "L", 3, 2},
    {"LN", "lMediator", "N", 1, 0},
    {"X/L7/L5", "x&l7", "X", 4, 0},
}};

// Title name for the antenna type -1.
inline constexpr std::string_view kNoTypeTitle = "FILE";

// Title name for any antenna type, -1 included ("FILE").
constexpr std::string_view TitleName(int type)
{
    return (type >= 0 && type < kTypeCount) ? kFamilies[type].titleName : kNoTypeTitle;
}

// Number of targets of a type on a port (0 for an unknown type).
constexpr int TargetCount(int type, int port)
{
    if (type < 0 || type >= kTypeCount)
        return 0;
    return port == 0 ? kFamilies[type].pcTargets : kFamilies[type].dnTargets;
}

// File-name tokens in the order they are tried: 6 rows of 30, empty after the last token.
inline constexpr std::array<std::array<std::string_view, 30>, kTypeCount> kFileNameTokens{{
    {"ACU_BP_F4", "ACU_BP-F4", "ACU_BP_J4", "ACU_BP-J4", "ACU_BP_J7", "ACU_BP-J7", "ACU_BP_J5", "ACU_BP-J5",
     "ACU_BP_J3", "ACU_BP-J3", "ACU_BP_J8", "ACU_BP-J8", "CTR_R7", "CTR_R5", "MOTOR_R7", "MOTOR_R5", "ACU_Y7",
     "ACU_Y5", "CTR_Y7", "CTR_Y5", "CTR_H7", "CTR_H5", "YSERIES", "R7_SERIES", "R7_R5_SERIES", "DUAL_ACU",
     "R5_Q7_SERIES", "R5_HD_SERIES", "R5_SERIES"},
    {"MEDIATOR_"},
    {"ACU_BP_J2", "ACU_BP-J2", "CTR_J4", "CTR_J7", "QSERIES", "JSERIES", "J7_Q7_SERIES"},
    {"ACU_LP", "CTR_L4", "CTR_L7", "LSERIES", "L_LIBRARY", "L SERIES"},
    {"LN_"},
    {"XSERIES", "X_LIBRARY", "X SERIES", "J790XH"},
}};

// Model names that identify the antenna type of a package file: 6 rows of 15, empty after the last.
inline constexpr std::array<std::array<std::string_view, 15>, kTypeCount> kModelNames{{
    {"u4", "u7", "u5", "u9", "u9P", "u8", "u8P", "u8PE", "u8w", "u1P", "u1w", "y9", "y8", "h9", "h8"},
    {"JN"},
    {"Z60HD"},
    {"L80", "L440", "L450"},
    {"LN"},
    {"L790X", "L60", "J790XH", "L400"},
}};

// The antenna type whose model list holds exactly this name (each list ends at its first
// empty entry), or -1.
constexpr int TypeOfModel(std::string_view model)
{
    for (int type = 0; type < kTypeCount; ++type)
        for (std::string_view name : kModelNames[type]) {
            if (name.empty())
                break;
            if (name == model)
                return type;
        }
    return -1;
}

// The antenna type a family is named by: its label ("L4", "X/L7/L5"), the label's first part
// ("X", "J4"), or its number ("3"); letter case aside. -1 when none.
inline int TypeOfFamilyName(std::string_view text)
{
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (x >= 'a' && x <= 'z')
                x = static_cast<char>(x - 'a' + 'A');
            if (y >= 'a' && y <= 'z')
                y = static_cast<char>(y - 'a' + 'A');
            if (x != y)
                return false;
        }
        return true;
    };
    for (int type = 0; type < kTypeCount; ++type) {
        const std::string_view label = kFamilies[type].label;
        const char number[2] = {static_cast<char>('0' + type), 0};
        if (same(text, label) || same(text, label.substr(0, label.find('/'))) || text == std::string_view(number))
            return type;
    }
    return -1;
}

} // namespace catalogue
