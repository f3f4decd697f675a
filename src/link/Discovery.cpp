// Discovery of the serial ports present now. (Placeholder until discovery from /sys/class/tty
// and SKYMONT_PORTS pinning are written.)
#include "link/SerialPort.h"

bool EnumerateSerialPorts(std::vector<unsigned>& numbers, std::vector<std::string>& descriptions)
{
    numbers.clear();
    descriptions.clear();
    return true;
}

std::string SerialPortPath(unsigned) { return {}; }
