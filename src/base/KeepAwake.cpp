/*
 * Builds the reason a keep-awake shows, naming each COM port in the given order.
 */
#include "base/KeepAwake.h"

#include "base/Format.h"

std::string KeepAwakeReason(const std::vector<int>& comNumbers)
{
    std::string ports;
    // Ports join with ", ", so {7, 8} gives "COM7, COM8" and the plural "ACUs".
    for (const int com : comNumbers)
        ports += (ports.empty() ? "" : ", ") + Format("COM%d", com);
    return Format("Writing firmware into the %s on %s", comNumbers.size() > 1 ? "ACUs" : "ACU", ports.c_str());
}
