#pragma once
// The system's part of writing a file, under OutputFile (FileWrite.cpp): one source file per
// system (FileWritePosix.cpp, FileWriteWin32.cpp). `file` is a descriptor on POSIX systems, a
// handle on Windows; every `error` is a sentence part for a message.
#include <cstdint>
#include <string>

namespace output {

inline constexpr std::intptr_t kNoFile = -1;

// What tells one file from another whatever name it is reached by.
struct Identity {
    uint64_t device = 0;
    uint64_t index = 0;
    bool operator==(const Identity&) const = default;
};

// The identity of the file `path` names (through symbolic links); false when there is none.
bool IdentityOfPath(const std::string& path, Identity& identity);
bool IdentityOfFile(std::intptr_t file, Identity& identity);

// False, with why, when something other than a regular file is at `path` (a symbolic link is
// followed). A missing file passes.
bool CheckBeforeOpen(const std::string& path, std::string& error);

// Opens `path` for appending, created when missing (`created` says so), without blocking, and
// checks the open file: a regular file, or it is closed and refused. The file is open for reading
// too where it may be, so that EndsInsideALine can look at its last byte.
bool OpenForAppend(const std::string& path, std::intptr_t& file, bool& created, std::string& error);

// The file a replacement is to be renamed over: the final target of a symbolic link, so that the
// link stays; `path` itself otherwise.
std::string ReplaceTarget(const std::string& path);

// Creates a new, empty file in the folder of `target`, named after it; `temp` is its path.
bool CreateBeside(const std::string& target, std::string& temp, std::intptr_t& file, std::string& error);

// Writes all of `data`, going on where the system took only part of it.
bool WriteAll(std::intptr_t file, const std::string& data, std::string& error);

// A lock that the appenders of one file take in turn, in this program and in others; held from
// before the file's end is looked at until the line is written. False when it could not be taken
// (the line is then written without it).
bool LockAppends(std::intptr_t file);
void UnlockAppends(std::intptr_t file);
// Whether the file's last byte is something other than a newline: its last line was cut off (a
// crash, a full disk, a power loss during an append). False for an empty file, and when the end
// cannot be read.
bool EndsInsideALine(std::intptr_t file);

// Makes the new file's content durable and gives it the permissions of `target` when that exists.
bool Settle(std::intptr_t file, const std::string& target, std::string& error);
bool Close(std::intptr_t file, std::string& error);
bool RenameOver(const std::string& from, const std::string& to, std::string& error);
void Remove(const std::string& path);

} // namespace output
