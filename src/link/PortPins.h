#pragma once
#include <string>
#include <utility>
#include <vector>

// Pins from the environment: SKYMONT_PORTS="COM7=/dev/pts/3,COM8=/dev/ttyUSB1" (on Windows
// "COM7=COM5" or "COM7=\\.\CNCA0") gives fixed COM numbers to devices that discovery does not
// see, a pseudo-terminal or a virtual port for instance. The entries of the form
// COM<1..255>=<device> in the order written, "com" in any letter case, blanks around either
// side dropped; anything else is ignored. Empty when the variable is not set.
std::vector<std::pair<unsigned, std::string>> PinnedPorts();

// "COM<n>" with n in 1..255 ("com" in any letter case); 0 when the text is anything else.
unsigned PinnedNumber(const std::string& name);
