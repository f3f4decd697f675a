#pragma once
#include <cstdio>
#include <string>

// Opening a file that the tool writes beside the firmware (the wire trace, reports). Only a
// regular file is written: created when missing, appended to or replaced otherwise. A terminal,
// a device (the serial port itself included), a pipe, a socket or a folder is refused, and the
// open never blocks (a named pipe without a reader would otherwise hold the program before it
// has touched the port). The type is checked on the open file.
enum class FileWriteMode {
    Append,  // what the file holds stays; writing goes on at its end
    Replace, // the file is emptied first
};

// The open stream, or null with `reason` saying why in plain words ("it is a named pipe, not a
// regular file", or the system's text).
std::FILE* OpenOutputFile(const std::string& path, FileWriteMode mode, std::string& reason);
