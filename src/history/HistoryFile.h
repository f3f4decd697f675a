#pragma once
#include <atomic>
#include <optional>
#include <string>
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

// One history line back into a record; false when it is no JSON object (a field that is missing
// or of another type keeps its default).
bool ParseHistoryLine(const std::string& line, UploadRecord& record);

// The history's lines, oldest first, without their line ends. nullopt when the file cannot be
// read (missing included); `error` says why.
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
