#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Reading a whole input file, for every file reader. Only a regular file is read, and only when it
// is no larger than the reader's limit; the type and size are checked on the open file before any
// byte is read, so a FIFO, a device or a huge file never blocks or fills memory.
enum class FileRead {
    Read,       // content holds the whole file
    CannotOpen, // missing, no permission, ...: reason says why
    NotRegular, // a directory, FIFO, device, socket
    TooLarge,   // larger than the limit: size holds its size
};

struct FileReadResult {
    FileRead outcome = FileRead::CannotOpen;
    std::string reason; // the system's text for CannotOpen
    uint64_t size = 0;  // the file's size (for TooLarge)
    bool missing = false; // CannotOpen because there is no such file (or folder on its way)
};

// Whether others may open the file while it is read. Only Windows has such sharing modes; elsewhere
// both read alike.
enum class FileSharing {
    Allowed, // others may read, write and delete it meanwhile
    None,    // the file is opened only when no one else has it open, and held alone while read
};

FileReadResult ReadInputFile(const std::string& path, uint64_t limit, std::string& content,
                             FileSharing sharing = FileSharing::Allowed);

// Reading the end of an input file that only ever grows by whole lines (a log, the upload history):
// the same checks as ReadInputFile, but a file larger than `limit` is not refused: its last `limit`
// bytes at most are read, starting at the first line that begins inside them, and `skipped` says
// how many bytes before that were left unread (0 when the whole file was read). TooLarge is never
// the outcome.
FileReadResult ReadInputFileTail(const std::string& path, uint64_t limit, std::string& content, uint64_t& skipped);

// Reading a part of an input file whose lines are appended in order (of time, for the upload
// history): where the file is larger than `limit`, the part starts at the first line that
// `before` does not place before the part wanted, found by bisecting the file, and runs for at
// most `limit` bytes of whole lines. `before(line)` answers 1 for a line before the part wanted,
// 0 for one in or after it, -1 for a line that cannot say (the next line then speaks for it).
// `skipped` is the number of bytes before the part, `after` that of the bytes after it (both 0
// when the whole file was read). A file no larger than `limit` is read whole, as ReadInputFileTail
// reads it.
struct FileReadPart {
    uint64_t skipped = 0;
    uint64_t after = 0;
    bool skippedBefore = false; // `before` placed the bytes skipped before the part wanted
};
FileReadResult ReadInputFileFrom(const std::string& path, uint64_t limit,
                                 const std::function<int(std::string_view line)>& before, std::string& content,
                                 FileReadPart& part);
