#pragma once
#include <ctime>
#include <string>
#include <vector>

#include "base/UploadHistory.h"
#include "history/HistoryFile.h"

// The service visit's report and the history's export: the uploads of a period, as one
// self-contained HTML page to hand over or print, or as CSV for a spreadsheet.

// One line of the history: the upload it records, or a line that cannot be read.
struct HistoryEntry {
    int line = 0;          // its line number as HistoryText counts them
    bool readable = false; // false: no upload could be read from it (not JSON, or no valid time)
    UploadRecord record;
};

// Every line of the history read, in the file's order.
std::vector<HistoryEntry> HistoryEntries(const HistoryText& history);

// Which uploads a report holds: those that started on a local date from `since` to `until`
// (both "YYYY-MM-DD", both included, empty: open), and of those the last `last` (0: all).
struct ReportSelection {
    std::string since;
    std::string until;
    int last = 0;
};

// Whether `text` is a date "YYYY-MM-DD" that exists.
bool IsReportDate(const std::string& text);

// The readable entries selected, oldest first (by their start; lines of the same start in the
// file's order).
std::vector<HistoryEntry> SelectUploads(const std::vector<HistoryEntry>& entries, const ReportSelection& selection);

// Reads the history for a selection: with a first day (`since`), the part that begins a little
// before that day, however far back it lies in a history larger than `limit`; else its newest part.
HistoryText ReadHistoryFor(const std::string& path, const ReportSelection& selection,
                           uint64_t limit = kHistoryReadLimit);

// What of a selection's period lies outside the part of the history that was read.
struct PeriodUnread {
    bool whole = false; // none of the period was read: no upload of it can be shown
    std::string text;   // in words, for the page and the command; empty when all of it was read
};
PeriodUnread UnreadPeriod(const ReportSelection& selection, const HistoryText& history,
                          const std::vector<HistoryEntry>& entries);

// The line numbers of the entries that cannot be read.
std::vector<int> UnreadableLines(const std::vector<HistoryEntry>& entries);

// The start of an upload in local time, "2025-03-01 15:02:33"; empty when its time is no valid
// "YYYY-MM-DDTHH:MM:SSZ".
std::string LocalTimeOf(const std::string& timeUtc);

// The start of an upload in local time to the minute, "2025-03-01 15:02", and the local zone's
// offset from UTC then, "UTC+01:00"; false when its time is no valid "YYYY-MM-DDTHH:MM:SSZ".
bool LocalMinuteAndZone(const std::string& timeUtc, std::string& minute, std::string& zone);

// What the report's header says beside the uploads.
struct ReportHeader {
    std::string computer;    // where the report was made
    std::string toolVersion; // the version of this tool
    std::string user;        // the OS user
    std::string period;      // as ReportPeriod gives it
    std::string history;     // the history file's path
    uint64_t skippedBytes = 0; // older part of the history not read
    std::string periodUnread;  // what of the period was not read (UnreadPeriod), empty: all of it
    std::string madeAt;        // when the report was made (ReportMadeAt); empty: now
    bool readFromPeriod = false; // the history was read from the period's first day (ReadHistoryFor)
};

// The period a report covers, in words: "2025-03-01 to 2025-03-31", "from 2025-03-01",
// "until ...", else the first and last upload's local dates; "the last N uploads" when --last
// chose them; "no uploads" when there are none ("not read" when `read` is false: the period lies
// outside the part of the history read).
std::string ReportPeriod(const ReportSelection& selection, const std::vector<HistoryEntry>& uploads, bool read = true);

// The report: one HTML page (well-formed XHTML as well, UTF-8) with no script and nothing outside
// itself. `uploads` oldest first; `unreadable` the history's lines that could not be read.
// `read`: every line read from the history (empty: the uploads alone); a package run's block
// counts and lists the whole run from them, whatever part of it the uploads hold, and says how
// many of its lines lie outside them.
std::string ReportHtml(const ReportHeader& header, const std::vector<HistoryEntry>& uploads,
                       const std::vector<int>& unreadable, const std::vector<HistoryEntry>& read = {});

// The export: CSV (RFC 4180, UTF-8 with a byte-order mark, CRLF between records) with a header
// row and one row per upload holding every field of its history line, named as the line names
// them, after its line number (a package run's fields last); then a row per line that cannot be
// read, with its number and a note in the "problem" column. `periodUnread` (UnreadPeriod's text):
// the part of the period that was not read, said in a row of its own before the header row.
std::string ReportCsv(const std::vector<HistoryEntry>& uploads, const std::vector<int>& unreadable,
                      const std::string& periodUnread = {});

// The text as it may be printed on a terminal: control characters (an escape sequence in a file
// name would move the cursor or retitle the window) as \xNN, the C1 controls as \u00NN, bytes that
// are no UTF-8 as U+FFFD; everything else as it is. Every name that comes from a file (a file's
// name, a package's header and entry words) and every text that may hold one goes through it on
// its way to the terminal.
enum class LineEnds {
    Escaped, // one line of a list: "\n" and "\r" as \x0A and \x0D too
    Kept,    // a message of several lines: "\n" and "\r\n" stay, a carriage return alone does not
};
std::string TerminalText(const std::string& text, LineEnds lineEnds = LineEnds::Escaped);

// JSON text (a history line, a JSON object printed with its layout) as it may be printed on a
// terminal: a raw control character (C0 but the layout's tab and line feed, DEL or C1; a JSON
// writer leaves DEL and C1 raw inside its strings) as its \u00NN escape. Inside a string that is
// the same text; outside one it was no JSON anyway.
std::string JsonForTerminal(const std::string& json);

// The local date and time with its zone: "2025-03-01 15:02:33 CET (UTC+01:00)".
std::string ReportMadeAt(std::time_t now);

// The name a report or export is offered under: "skymont-report-2025-03-01.html" after the last
// upload's local date (today's when there is none).
std::string SuggestedReportName(const std::vector<HistoryEntry>& uploads, const std::string& extension);
