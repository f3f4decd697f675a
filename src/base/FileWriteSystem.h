#pragma once
// The system's part of writing an open file, shared by the output files (FileWrite*.cpp) and the
// whole-line appends (Host*.cpp).
#include <cstdint>
#include <string>

// Writes all of `data` to `file` (a descriptor on POSIX systems, a handle on Windows), going on
// where the system took only part of it. False with `error` set (the system's reason, or
// "nothing was written" when the system took nothing) when it stops short.
bool WriteAll(std::intptr_t file, const std::string& data, std::string& error);
