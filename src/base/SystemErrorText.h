#pragma once
#include <string>

// Windows only: the system's text for an error code of GetLastError(), without the line end and
// full stop it comes with; "error N" when the system has none.
std::string SystemErrorText(unsigned long error);

// Windows only: why a file cannot be opened, read or written, in the same words as on other
// systems where there are such words (no such file, permission denied), else the system's own.
std::string FileErrorText(unsigned long error);
