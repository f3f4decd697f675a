#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/UploadHistory.h"

// The upload history: a file of JSON lines, one line per upload, in the user's state folder.
// Lines are only ever appended; each is added whole in one piece, so consoles in several
// threads or programs may record into the same file at once.
class HistoryFile : public UploadHistory {
public:
    // The history at `path`; the default is DefaultHistoryPath().
    explicit HistoryFile(std::string path);
    HistoryFile();

    std::optional<std::string> Append(const UploadRecord& record) override;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::atomic<bool> m_failureReported{false};
};

// <state folder>/history.jsonl; empty when the state folder cannot be found.
std::string DefaultHistoryPath();

// The record as one line of compact JSON, ending in "\n".
std::string HistoryLine(const UploadRecord& record);

// One history line back into a record; false when it is no JSON object or a field holds a value
// of the wrong type (a text that is no text, a count that is negative, fractional or out of range,
// a checksum or result that is not hex): such a line is damaged and none of its fields is taken as
// a fact. A field that is missing keeps its default.
bool ParseHistoryLine(const std::string& line, UploadRecord& record);

// The most of the history that is read: its last 8 MiB (some 16 000 uploads). Older lines stay
// in the file but are not read, so a history that has grown for years, or a file that was never
// one, cannot hold a reader up.
constexpr uint64_t kHistoryReadLimit = uint64_t{8} << 20;

// The history as read: the lines of its last kHistoryReadLimit bytes at most, oldest first.
struct HistoryText {
    enum class Outcome {
        Read,
        Missing,    // no file there (no upload recorded yet)
        CannotRead, // error says why
    };
    struct Line {
        int number = 0;   // 1 for the first line read (the file's first unless older lines were skipped)
        std::string text; // without its line end
    };
    Outcome outcome = Outcome::CannotRead;
    std::string error;         // why it cannot be read, in words for a message
    std::vector<Line> lines;   // the lines that hold anything
    uint64_t skippedBytes = 0; // the older part of a larger history that was not read
    uint64_t laterBytes = 0;   // the newer part not read (when an older part was read instead)
    bool skippedBefore = false; // the older part skipped is known to lie before the part wanted
};

// The history's lines of `content` (a part of the file that begins at a line's start), numbered
// from 1, into `history.lines`.
void SplitHistoryLines(const std::string& content, HistoryText& history);

// Reads the history at `path` when it is a regular file: opened without blocking (a named pipe
// or a device there is refused at once), at most its last `limit` bytes, from a line's start.
HistoryText ReadHistory(const std::string& path, uint64_t limit = kHistoryReadLimit);

// Reads the history at `path` as ReadHistory does, but when it is larger than `limit`, the part
// read begins at its first line that `before` does not place before the part wanted (found by
// bisecting the file, whose lines are appended in time order) instead of `limit` bytes before its
// end. `before(line)`: 1 for a line before the part wanted, 0 for one in or after it, -1 for one
// that cannot say. `laterBytes` counts the newer lines that did not fit into `limit`.
HistoryText ReadHistoryFrom(const std::string& path, const std::function<int(std::string_view line)>& before,
                            uint64_t limit = kHistoryReadLimit);

// The history's lines, oldest first, without their line ends, as ReadHistory reads them. nullopt
// when the file cannot be read (missing included); `error` says why.
std::optional<std::vector<std::string>> ReadHistoryLines(const std::string& path, std::string& error);

// One upload as the window's history view lists it.
struct HistoryRow {
    std::string time;     // start of the upload, "2025-03-01 14:02:33" (UTC)
    std::string file;     // the file's own name
    std::string path;     // the file as it was chosen
    std::string target;   // "Antenna PCU, PC Port"; "Library"
    std::string port;     // "COM3"
    std::string outcome;  // the outcome text, on one line
    std::string duration; // "12.3 s"
    bool success = false;
};

HistoryRow RowOf(const UploadRecord& record);

// The uploads of the history's lines, newest first (by their start, then the later line first),
// at most `limit` of them (0: all). Lines that hold no record are left out and counted in
// `unreadable`.
std::vector<HistoryRow> NewestRows(const std::vector<std::string>& lines, size_t limit, int& unreadable);
