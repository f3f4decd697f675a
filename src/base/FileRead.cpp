// Reading an input file, whole or its end, on top of the system's open, seek and read
// (InputFile, one source file per system).
#include "base/FileRead.h"
#include "base/FileReadSystem.h"

#include <algorithm>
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

namespace {

// Where the first line that starts at or after `offset` begins, and what `before` says of it (or
// of the first line after it that can say): 1 before the part wanted, 0 in or after it, -1 when no
// line in reach can say. Reads a piece of the file there.
bool LineAt(InputFile& file, uint64_t offset, uint64_t size, const std::function<int(std::string_view)>& before,
            uint64_t& lineStart, int& verdict, FileReadResult& result)
{
    constexpr size_t kPiece = 64 * 1024;
    verdict = -1;
    lineStart = size;
    // One byte before `offset` tells whether a line starts right there.
    const uint64_t from = offset > 0 ? offset - 1 : 0;
    if (!file.SeekTo(from, result))
        return false;
    std::string piece(static_cast<size_t>(std::min<uint64_t>(kPiece, size - from)), '\0');
    size_t have = 0;
    while (have < piece.size()) {
        size_t got = 0;
        if (!file.ReadSome(piece.data() + have, piece.size() - have, got, result))
            return false;
        if (got == 0)
            break;
        have += got;
    }
    piece.resize(have);
    size_t at = 0;
    if (offset > 0) {
        const size_t end = piece.find('\n');
        if (end == std::string::npos)
            return true;
        at = end + 1;
    }
    lineStart = from + at;
    for (;;) {
        const size_t end = piece.find('\n', at);
        if (end == std::string::npos)
            return true; // no whole line left in the piece
        verdict = before(std::string_view(piece).substr(at, end - at));
        if (verdict >= 0)
            return true;
        at = end + 1;
    }
}

} // namespace

FileReadResult ReadInputFileFrom(const std::string& path, uint64_t limit,
                                 const std::function<int(std::string_view line)>& before, std::string& content,
                                 FileReadPart& part)
{
    part = {};
    FileReadResult result;
    InputFile file;
    if (!file.OpenRegular(path, FileSharing::Allowed, result))
        return result;
    const uint64_t size = result.size;
    if (size <= limit) {
        std::string read;
        if (!ReadToEnd(file, size, read, result)) {
            if (result.outcome != FileRead::TooLarge)
                return result;
            read.resize(static_cast<size_t>(size)); // lines appended meanwhile wait for the next read
        }
        content = std::move(read);
        result.outcome = FileRead::Read;
        result.size = size;
        return result;
    }
    // Bisect the byte offsets for the first line not before the part wanted: `low` is known to
    // start no later than it, `high` to be at or after it.
    uint64_t low = 0;
    uint64_t high = size;
    while (high - low > 1) {
        const uint64_t middle = low + (high - low) / 2;
        uint64_t lineStart = 0;
        int verdict = -1;
        if (!LineAt(file, middle, size, before, lineStart, verdict, result))
            return result;
        if (verdict == 1)
            low = middle;
        else
            high = middle; // in or after the part, or nothing near to say: begin no later than here
    }
    uint64_t start = 0;
    int verdict = -1;
    if (!LineAt(file, low, size, before, start, verdict, result))
        return result;
    if (verdict == 1 && low + 1 < size) {
        // `low` itself is before the part: the line after it begins it.
        if (!LineAt(file, low + 1, size, before, start, verdict, result))
            return result;
    }
    if (start >= size) {
        // Every line lies before the part wanted: the newest ones show that it holds none.
        part.skippedBefore = true;
        return ReadInputFileTail(path, limit, content, part.skipped);
    }
    if (!file.SeekTo(start, result))
        return result;
    std::string read;
    if (!ReadToEnd(file, std::min(limit, size - start), read, result)) {
        if (result.outcome != FileRead::TooLarge)
            return result;
        read.resize(static_cast<size_t>(std::min(limit, size - start)));
    }
    // Whole lines only: a line cut by the limit is left for the part after.
    if (start + read.size() < size) {
        const size_t lastEnd = read.rfind('\n');
        read.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
    }
    part.skipped = start;
    part.skippedBefore = start > 0; // the bisection saw a line before the part just before `start`
    part.after = size - start - read.size();
    content = std::move(read);
    result.outcome = FileRead::Read;
    result.size = size;
    return result;
}
