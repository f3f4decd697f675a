/*
 * Finds the path of a port only when its name equals "COM" plus a listed number exactly, so "com3"
 * or "COM03" finds nothing.
 */
#include <string>
#include <vector>

#include "link/SerialPort.h"

std::string ListedPortPath(const std::string& portName)
{
    std::vector<unsigned> numbers;
    std::vector<std::string> descriptions;
    if (!EnumerateSerialPorts(numbers, descriptions) || numbers.empty())
        return {};
    for (unsigned n : numbers)
        if (portName == "COM" + std::to_string(n))
            return SerialPortPath(n);
    return {};
}
