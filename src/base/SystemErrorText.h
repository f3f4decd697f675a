#pragma once
#include <string>

// Windows only: the system's text for an error code of GetLastError(), without the line end and
// full stop it comes with; "error N" when the system has none.
std::string SystemErrorText(unsigned long error);
