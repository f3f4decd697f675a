// skymont-cli history: the upload history as a table or its JSON lines, and the service visit's
// report (HTML) and export (CSV) of a period.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/FileName.h"
#include "base/FileWrite.h"
#include "base/Format.h"
#include "base/Host.h"
#include "cli/Commands.h"
#include "console/ConsoleTexts.h"
#include "history/HistoryFile.h"
#include "history/HistoryReport.h"

namespace {

std::string FirstLine(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

void SayUnreadable(const std::vector<int>& lines, const std::string& path)
{
    if (lines.empty())
        return;
    std::string numbers;
    for (size_t i = 0; i < lines.size() && i < 20; ++i)
        numbers += (i > 0 ? ", " : "") + std::to_string(lines[i]);
    if (lines.size() > 20)
        numbers += ", ...";
    std::fprintf(stderr, "skymont-cli: %zu line%s of %s could not be read and %s left out (line%s %s).\n",
                 lines.size(), lines.size() == 1 ? "" : "s", path.c_str(), lines.size() == 1 ? "was" : "were",
                 lines.size() == 1 ? "" : "s", numbers.c_str());
}

void SaySkipped(const HistoryText& history, const std::string& path, bool fromPeriod)
{
    if (history.skippedBytes > 0 && fromPeriod)
        std::fprintf(stderr,
                     "skymont-cli: %s was read from a little before the period's first day: its first %llu bytes, "
                     "with older uploads, were left out (line numbers count from the first line read).\n",
                     path.c_str(), static_cast<unsigned long long>(history.skippedBytes));
    else if (history.skippedBytes > 0)
        std::fprintf(stderr,
                     "skymont-cli: only the newest %llu MiB of %s were read; its first %llu bytes, with the oldest "
                     "uploads, were left out (line numbers count from the first line read).\n",
                     static_cast<unsigned long long>(kHistoryReadLimit >> 20), path.c_str(),
                     static_cast<unsigned long long>(history.skippedBytes));
}

// `entries` are those of history's lines, one for one.
int List(const HistoryOptions& options, const HistoryText& history, const std::vector<HistoryEntry>& entries)
{
    // The table and the JSON lines list the uploads by the time they started (lines of the same
    // start in the history's order), as the report does: uploads on several ports at once are
    // appended in the order they finished. The period chooses among them, --last the latest.
    std::vector<size_t> chosen;
    for (size_t i = 0; i < entries.size(); ++i) {
        const HistoryEntry& entry = entries[i];
        if (!entry.readable)
            continue;
        const std::string date = LocalTimeOf(entry.record.timeUtc).substr(0, 10);
        if ((!options.since.empty() && date < options.since) || (!options.until.empty() && date > options.until))
            continue;
        chosen.push_back(i);
    }
    std::stable_sort(chosen.begin(), chosen.end(), [&entries](size_t a, size_t b) {
        return entries[a].record.timeUtc < entries[b].record.timeUtc;
    });
    const size_t from =
        options.last > 0 && chosen.size() > static_cast<size_t>(options.last) ? chosen.size() - options.last : 0;
    if (!options.json && from < chosen.size())
        std::printf("%-20s %-6s %-8s %-13s %-4s %-7s %8s  %s\n", "Time (UTC)", "Port", "Family", "Target", "Kind",
                    "Result", "Seconds", "File / outcome");
    for (size_t i = from; i < chosen.size(); ++i) {
        const UploadRecord& r = entries[chosen[i]].record;
        if (options.json) {
            std::printf("%s\n", JsonForTerminal(history.lines[chosen[i]].text).c_str());
            continue;
        }
        const std::string name = r.file.empty() ? "(no file)" : FileNameOf(r.file);
        std::printf("%-20s %-6s %-8s %-13s %-4s %-7s %8.1f  %s: %s\n", TerminalText(r.timeUtc).c_str(),
                    ("COM" + std::to_string(r.comPort)).c_str(), TerminalText(r.family).c_str(),
                    TerminalText(r.target).c_str(), TerminalText(r.imageKind).c_str(),
                    r.success ? "ok" : Format("FAIL %02X", r.resultCode).c_str(), r.durationMs / 1000.0,
                    TerminalText(name).c_str(), TerminalText(FirstLine(r.outcome)).c_str());
    }
    return 0;
}

bool Write(const char* what, const std::string& path, const std::string& content)
{
    std::string error;
    if (WriteOutputFile(path, content, error))
        return true;
    std::fprintf(stderr, "skymont-cli: the %s %s cannot be written: %s.\n", what, path.c_str(), error.c_str());
    return false;
}

} // namespace

int RunHistory(const HistoryOptions& options)
{
    const std::string path = DefaultHistoryPath();
    if (path.empty()) {
        std::fprintf(stderr, "skymont-cli: no folder for the upload history was found (%s).\n",
                     NoStateFolderReason().c_str());
        return 1;
    }
    const ReportSelection selection{options.since, options.until, options.last};
    // With a first day, the part of the history from that day on is read, however old it is.
    const HistoryText history = ReadHistoryFor(path, selection);
    const bool writing = !options.report.empty() || !options.csv.empty();
    if (history.outcome == HistoryText::Outcome::CannotRead) {
        std::fprintf(stderr, "skymont-cli: the upload history %s cannot be read: %s.\n", path.c_str(),
                     history.error.c_str());
        return 1;
    }
    if (history.outcome == HistoryText::Outcome::Missing) {
        std::fprintf(stderr, "skymont-cli: no uploads recorded yet (%s).\n", path.c_str());
        if (!writing)
            return 0;
    }
    SaySkipped(history, path, !selection.since.empty());
    const std::vector<HistoryEntry> entries = HistoryEntries(history);
    const std::vector<int> unreadable = UnreadableLines(entries);
    // A period the history was not read for is said to be that, never shown as one without uploads.
    const PeriodUnread periodUnread = UnreadPeriod(selection, history, entries);
    if (!periodUnread.text.empty())
        std::fprintf(stderr, "skymont-cli: %s\n", periodUnread.text.c_str());
    if (!writing) {
        const int status = List(options, history, entries);
        SayUnreadable(unreadable, path);
        return periodUnread.text.empty() ? status : 1;
    }

    const std::vector<HistoryEntry> uploads = SelectUploads(entries, selection);
    size_t written = 0;
    for (const HistoryEntry& entry : uploads)
        written += entry.record.success ? 1 : 0;
    bool ok = true;
    if (!options.report.empty()) {
        ReportHeader header;
        header.computer = HostName();
        const std::string title(texts::kProgramTitle); // "Skymont 6.80t17", as the history lines name it
        header.toolVersion = title.substr(title.rfind(' ') + 1);
        header.user = UserName();
        header.period = ReportPeriod(selection, uploads, !periodUnread.whole);
        header.history = path;
        header.skippedBytes = history.skippedBytes;
        header.periodUnread = periodUnread.text;
        header.readFromPeriod = !selection.since.empty();
        ok = Write("report", options.report, ReportHtml(header, uploads, unreadable, entries)) && ok;
    }
    if (!options.csv.empty())
        ok = Write("export", options.csv, ReportCsv(uploads, unreadable, periodUnread.text)) && ok;
    SayUnreadable(unreadable, path);
    if (ok)
        std::printf("%zu upload%s (%zu written, %zu failed) in %s%s%s.\n", uploads.size(),
                    uploads.size() == 1 ? "" : "s", written, uploads.size() - written,
                    options.report.empty() ? "" : options.report.c_str(),
                    !options.report.empty() && !options.csv.empty() ? " and " : "", options.csv.c_str());
    return ok && periodUnread.text.empty() ? 0 : 1;
}
