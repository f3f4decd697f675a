/*
 * Lays the upload history out as fixed-width text lines. Each record becomes a row of cells that
 * TerminalText has already made printable. Each column is as wide as its widest cell or heading.
 * The file name gets whatever of `width` the other columns leave, but never less than
 * kLeastForFile, and is elided in the middle. Widths count UTF-8 characters, not bytes, by
 * skipping continuation bytes.
 */
#include "history/HistoryTable.h"

#include <algorithm>
#include <cmath>

#include "base/FileName.h"
#include "base/Format.h"
#include "history/HistoryReport.h"

namespace {

// A UTF-8 continuation byte has the bits 10 at the top, so counting only the other bytes counts
// each character once.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t Columns(const std::string& text)
{
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuation(c); }));
}

// The byte offset where the character numbered `n` (from 0) starts; the size when there are fewer.
size_t OffsetOf(const std::string& text, size_t n)
{
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsContinuation(text[i]))
            continue;
        if (seen == n)
            return i;
        ++seen;
    }
    return text.size();
}

std::string PadRight(const std::string& text, size_t columns)
{
    const size_t used = Columns(text);
    // Text already as wide as `columns` or wider comes back unchanged, never cut.
    return used >= columns ? text : text + std::string(columns - used, ' ');
}

std::string PadLeft(const std::string& text, size_t columns)
{
    const size_t used = Columns(text);
    return used >= columns ? text : std::string(columns - used, ' ') + text;
}

// The fewest columns a file name is given, however much the other columns take.
constexpr size_t kLeastForFile = 11;

} // namespace

std::string ElideMiddle(const std::string& text, size_t columns)
{
    const size_t used = Columns(text);
    if (used <= columns)
        return text;
    // With three columns or fewer there is no room for text around the dots, so only dots are
    // given.
    if (columns <= 3)
        return std::string(columns, '.');
    // Example: 20 characters into 10 columns keep 7, head 3 and tail 4, giving the first 3, "...",
    // and the last 4.
    const size_t keep = columns - 3;
    const size_t head = keep / 2;
    const size_t tail = keep - head;
    return text.substr(0, OffsetOf(text, head)) + "..." + text.substr(OffsetOf(text, used - tail));
}

std::vector<std::string> HistoryTableLines(const std::vector<const UploadRecord*>& records, size_t width)
{
    if (records.empty())
        return {};
    enum { kTime, kPort, kFamily, kTarget, kKind, kResult, kSeconds, kFile, kCells };
    struct Row {
        std::string cells[kCells];
        std::string zone;
    };
    std::vector<Row> rows;
    rows.reserve(records.size());
    bool oneZone = true;
    for (const UploadRecord* r : records) {
        Row row;
        std::string minute, zone;
        if (LocalMinuteAndZone(r->timeUtc, minute, zone)) {
            row.cells[kTime] = minute;
            row.zone = zone;
        } else {
            row.cells[kTime] = TerminalText(r->timeUtc); // a line's own time, as it is kept
        }
        // A row whose time could not be read has an empty zone, so it breaks the one-zone case
        // unless no row has a zone.
        oneZone = oneZone && (rows.empty() || row.zone == rows.front().zone);
        row.cells[kPort] = "COM" + std::to_string(r->comPort);
        row.cells[kFamily] = TerminalText(r->family);
        row.cells[kTarget] = TerminalText(r->target);
        row.cells[kKind] = TerminalText(r->imageKind);
        row.cells[kResult] = r->success ? "ok" : Format("FAIL %02X", r->resultCode);
        // Durations are rounded to whole seconds: 1499 ms shows 1, 1500 ms shows 2.
        row.cells[kSeconds] = std::to_string(static_cast<long long>(std::lround(r->durationMs / 1000.0)));
        row.cells[kFile] = r->file.empty() ? "(no file)" : TerminalText(FileNameOf(r->file));
        rows.push_back(std::move(row));
    }
    // One zone for every row (the usual case) is said once, in the heading; across a change of
    // the clocks each time says its own.
    std::string timeHeading = "Time";
    if (oneZone && !rows.front().zone.empty())
        timeHeading += " (" + rows.front().zone + ")";
    else
        for (Row& row : rows)
            if (!row.zone.empty())
                row.cells[kTime] += " " + row.zone.substr(3); // "+01:00"
    const std::string headings[kCells] = {timeHeading, "Port", "Family", "Target", "Kind", "Result", "Secs", "File"};

    size_t widths[kCells] = {};
    for (int c = 0; c < kCells; ++c) {
        widths[c] = Columns(headings[c]);
        for (const Row& row : rows)
            widths[c] = std::max(widths[c], Columns(row.cells[c]));
    }
    size_t before = 0; // the columns ahead of the file name, each with the space after it
    for (int c = 0; c < kFile; ++c)
        before += widths[c] + 1;
    // Example: with 60 columns ahead of it and width 80, the file name gets 20; when width leaves
    // it 11 or fewer, it gets 11 and the line runs past width.
    const size_t fileColumns = width > before + kLeastForFile ? width - before : kLeastForFile;

    // Every column but the file name is padded to its width and followed by one space, and only
    // Secs is aligned right; the file name is not padded, so nothing trails it.
    const auto line = [&](const std::string (&cells)[kCells]) {
        std::string text;
        for (int c = 0; c < kFile; ++c)
            text += (c == kSeconds ? PadLeft(cells[c], widths[c]) : PadRight(cells[c], widths[c])) + " ";
        text += ElideMiddle(cells[kFile], fileColumns);
        return text;
    };
    std::vector<std::string> lines;
    lines.reserve(rows.size() + 1);
    lines.push_back(line(headings));
    for (const Row& row : rows)
        lines.push_back(line(row.cells));
    return lines;
}
