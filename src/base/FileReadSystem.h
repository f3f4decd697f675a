#pragma once
// The system's part of reading an input file: one open file, checked, positioned and read in
// pieces. FileReadPosix.cpp and FileReadWin32.cpp hold the system calls; FileRead.cpp the reading
// itself, the same on every system.
#include "base/FileRead.h"

#include <cstddef>
#include <cstdint>
#include <string>

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens `path` for reading and checks it on the open file: true when it is a regular file,
    // with result.size its size. Otherwise result says why and the file is not to be read.
    bool OpenRegular(const std::string& path, FileSharing sharing, FileReadResult& result);
    // Moves to `offset` bytes from the start; false with result.reason set when it cannot.
    bool SeekTo(uint64_t offset, FileReadResult& result);
    // Reads what is there, at most `capacity` bytes, into `buffer`: `got` is 0 at the end. False
    // with result.reason set on a read error.
    bool ReadSome(char* buffer, size_t capacity, size_t& got, FileReadResult& result);

private:
    // A descriptor on POSIX systems, a handle on Windows; -1 (INVALID_HANDLE_VALUE) while none
    // is open.
    std::intptr_t m_file = -1;
};
