// Reading an input file, whole or its end, on top of the system's open, seek and read
// (InputFile, one source file per system).
#include "base/FileRead.h"
#include "base/FileReadSystem.h"

#include <utility>

namespace {

// Reads from the file's position to the end, at most `limit` bytes; false with result.reason
// set on a read error, and with TooLarge when there was more than `limit`.
bool ReadToEnd(InputFile& file, uint64_t limit, std::string& content, FileReadResult& result)
{
    char buffer[8192];
    for (;;) {
        size_t got = 0;
        if (!file.ReadSome(buffer, sizeof buffer, got, result))
            return false;
        if (got == 0)
            return true;
        content.append(buffer, got);
        // A file that grows while it is read is held to the same limit.
        if (content.size() > limit) {
            result.size = content.size();
            result.outcome = FileRead::TooLarge;
            return false;
        }
    }
}

} // namespace

FileReadResult ReadInputFile(const std::string& path, uint64_t limit, std::string& content, FileSharing sharing)
{
    FileReadResult result;
    InputFile file;
    if (!file.OpenRegular(path, sharing, result))
        return result;
    if (result.size > limit) {
        result.outcome = FileRead::TooLarge;
        return result;
    }
    std::string read;
    read.reserve(static_cast<size_t>(result.size));
    if (!ReadToEnd(file, limit, read, result))
        return result;
    content = std::move(read);
    result.outcome = FileRead::Read;
    result.size = content.size();
    return result;
}

FileReadResult ReadInputFileTail(const std::string& path, uint64_t limit, std::string& content, uint64_t& skipped)
{
    FileReadResult result;
    skipped = 0;
    InputFile file;
    if (!file.OpenRegular(path, FileSharing::Allowed, result))
        return result;
    // One byte before the part kept tells whether that part begins a line.
    const uint64_t size = result.size;
    const uint64_t start = size > limit ? size - limit - 1 : 0;
    if (start > 0 && !file.SeekTo(start, result))
        return result;
    std::string read;
    read.reserve(static_cast<size_t>(size - start));
    // Lines appended meanwhile are left for the next read.
    if (!ReadToEnd(file, size - start, read, result)) {
        if (result.outcome != FileRead::TooLarge)
            return result;
        read.resize(static_cast<size_t>(size - start));
    }
    size_t cut = 0;
    if (size > limit) {
        const size_t lineEnd = read.find('\n');
        cut = lineEnd == std::string::npos ? read.size() : lineEnd + 1;
    }
    skipped = start + cut;
    content = read.substr(cut);
    result.outcome = FileRead::Read;
    result.size = size;
    return result;
}
