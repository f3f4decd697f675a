// Windows offers no plain way to ask which process has a COM port open, so a busy port gets no
// hint beyond the system's own "in use" report: nobody is named and nothing is added.
#include "link/PortHolders.h"

std::vector<PortHolder> ProgramsHoldingDevice(const std::string&, const std::string&) { return {}; }

bool ProgramRunning(const std::string&, const std::string&) { return false; }

std::string BusyPortHint(const std::string&, const std::string&) { return {}; }
