/*
 * Reads fixed COM numbers from SKYMONT_PORTS: PinnedPorts splits the text at commas and each entry
 * at its first '=', then trims both sides and checks the name with PinnedNumber.
 */
#include "link/PortPins.h"

#include <cctype>
#include <cstdlib>

namespace {

constexpr unsigned kHighestPinned = 255;

std::string Trimmed(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

unsigned PinnedNumber(const std::string& name)
{
    // Four to six characters allow one to three digits, so the number cannot overflow: "COM7"
    // gives 7, "COM256" gives 256 and then 0 by the limit, and "COM0" gives 0.
    if (name.size() < 4 || name.size() > 6)
        return 0;
    for (size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
            return 0;
    unsigned number = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return 0;
        number = number * 10 + static_cast<unsigned>(name[i] - '0');
    }
    return number <= kHighestPinned ? number : 0;
}

std::vector<std::pair<unsigned, std::string>> PinnedPorts()
{
    std::vector<std::pair<unsigned, std::string>> pins;
    const char* variable = std::getenv("SKYMONT_PORTS");
    if (variable == nullptr)
        return pins;
    const std::string list = variable;
    size_t start = 0;
    // Testing start <= size lets a trailing comma yield one more empty entry, which has no '=' and
    // is skipped; after the last entry start passes the size and the loop ends.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        const std::string entry = list.substr(start, comma - start);
        start = comma + 1;
        // Only the first '=' splits the entry; any later one stays in the device text.
        const size_t equals = entry.find('=');
        if (equals == std::string::npos)
            continue;
        const unsigned number = PinnedNumber(Trimmed(entry.substr(0, equals)));
        std::string device = Trimmed(entry.substr(equals + 1));
        if (number != 0 && !device.empty())
            pins.emplace_back(number, std::move(device));
    }
    return pins;
}
