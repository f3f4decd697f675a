#pragma once
#include <cstdio>
#include <string>

// Writing an output file the user named (a report, an export). Only a regular file is written:
// one that is missing is created, one that exists is replaced. A folder, a named pipe, a device,
// a terminal or a socket is refused, checked on the open file before a byte is written, and the
// open never blocks. False with `error` saying why, in words for a message ("it is a folder").
bool WriteOutputFile(const std::string& path, const std::string& content, std::string& error);

// Opens a file the tool appends to as it goes (the wire trace) under the same rule: a missing
// file is created, a regular one appended to, anything else refused before a byte is written.
// The open stream, or null with `error` saying why.
std::FILE* AppendOutputFile(const std::string& path, std::string& error);
