/*
 * Reads port names and lists serial ports. ParseComPort upper-cases the text, drops an optional
 * COM prefix, and accepts only one or two digits in 1-20. ParseComRange splits at the first dash
 * and expands both ends through ParseComPort. RunPorts prints each enumerated port with its device
 * path and description.
 */
#include "cli/Commands.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "base/Format.h"
#include "cli/CommandSupport.h"
#include "cli/Terminal.h"
#include "link/SerialPort.h"

// skymont-cli ports, and the port names every command takes.

int ParseComPort(const std::string& text)
{
    std::string digits = cli::Upper(text);
    if (digits.rfind("COM", 0) == 0)
        digits = digits.substr(3);
    // Two digits at most also keeps std::stoi from overflowing; "COM" alone leaves no digits and
    // gives 0.
    if (digits.empty() || digits.size() > 2)
        return 0;
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return 0;
    const int number = std::stoi(digits);
    return number >= 1 && number <= 20 ? number : 0;
}

int RunPorts()
{
    std::vector<unsigned> numbers;
    std::vector<std::string> descriptions;
    if (!EnumerateSerialPorts(numbers, descriptions)) {
        WriteText(stderr, Format("skymont-cli: the serial ports cannot be listed (/sys/class/tty cannot be read and "
                                 "SKYMONT_PORTS is not set).\n"));
        return 1;
    }
    // descriptions may be shorter than numbers; a missing one prints as empty.
    for (size_t i = 0; i < numbers.size(); ++i)
        WriteText(stdout, Format("COM%u\t%s\t%s\n", numbers[i], SerialPortPath(numbers[i]).c_str(),
                                 i < descriptions.size() ? descriptions[i].c_str() : ""));
    return 0;
}

std::vector<int> ParseComRange(const std::string& text)
{
    const size_t dash = text.find('-');
    if (dash == std::string::npos)
        return {};
    const int first = ParseComPort(text.substr(0, dash));
    const int last = ParseComPort(text.substr(dash + 1));
    // A reversed range such as "12-7", or an invalid end, yields no ports; "COM7-COM7" yields just
    // 7.
    if (first == 0 || last == 0 || last < first)
        return {};
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers.push_back(n);
    return numbers;
}
