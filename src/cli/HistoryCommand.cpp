// skymont-cli history: the upload history as a table or its JSON lines, and the service visit's
// report (HTML) and export (CSV) of a period.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/FileWrite.h"
#include "base/Format.h"
#include "base/Host.h"
#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "console/ConsoleTexts.h"
#include "history/HistoryFile.h"
#include "history/HistoryReport.h"
#include "history/HistoryTable.h"

namespace {

void SayUnreadable(const std::vector<int>& lines, const std::string& path)
{
    if (lines.empty())
        return;
    std::string numbers;
    for (size_t i = 0; i < lines.size() && i < 20; ++i)
        numbers += (i > 0 ? ", " : "") + std::to_string(lines[i]);
    if (lines.size() > 20)
        numbers += ", ...";
    const bool one = lines.size() == 1;
    WriteText(stderr, Format("skymont-cli: %zu line%s of %s could not be read and %s left out (line%s %s).\n",
                             lines.size(), one ? "" : "s", path.c_str(), one ? "was" : "were", one ? "" : "s",
                             numbers.c_str()));
}

void SaySkipped(const HistoryText& history, const std::string& path, bool fromPeriod)
{
    const auto skipped = static_cast<unsigned long long>(history.skippedBytes);
    if (history.skippedBytes > 0 && fromPeriod)
        WriteText(stderr, Format("skymont-cli: %s was read from a little before the period's first day: its "
                                 "first %llu bytes, with older uploads, were left out (line numbers count from "
                                 "the first line read).\n",
                                 path.c_str(), skipped));
    else if (history.skippedBytes > 0)
        WriteText(stderr, Format("skymont-cli: only the newest %llu MiB of %s were read; its first %llu bytes, "
                                 "with the oldest uploads, were left out (line numbers count from the first "
                                 "line read).\n",
                                 static_cast<unsigned long long>(kHistoryReadLimit >> 20), path.c_str(), skipped));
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
    if (options.json) {
        // The lines as they are kept: times in UTC, for programs to read.
        for (size_t i = from; i < chosen.size(); ++i)
            WriteText(stdout, Format("%s\n", JsonForTerminal(history.lines[chosen[i]].text).c_str()));
        return 0;
    }
    std::vector<const UploadRecord*> records;
    for (size_t i = from; i < chosen.size(); ++i)
        records.push_back(&entries[chosen[i]].record);
    for (const std::string& line : HistoryTableLines(records))
        WriteText(stdout, Format("%s\n", line.c_str()));
    return 0;
}

bool Write(const char* what, const std::string& path, const std::string& content)
{
    std::string error;
    if (WriteOutputFile(path, content, error))
        return true;
    WriteText(stderr, Format("skymont-cli: the %s %s cannot be written: %s.\n", what, path.c_str(), error.c_str()));
    return false;
}

} // namespace

int RunHistory(const HistoryOptions& options)
{
    const std::string path = DefaultHistoryPath();
    if (path.empty()) {
        WriteText(stderr, Format("skymont-cli: no folder for the upload history was found (%s).\n",
                                 NoStateFolderReason().c_str()));
        return 1;
    }
    const ReportSelection selection{options.since, options.until, options.last};
    // With a first day, the part of the history from that day on is read, however old it is.
    const HistoryText history = ReadHistoryFor(path, selection);
    const bool writing = !options.report.empty() || !options.csv.empty();
    if (history.outcome == HistoryText::Outcome::CannotRead) {
        WriteText(stderr, Format("skymont-cli: the upload history %s cannot be read: %s.\n", path.c_str(),
                                 history.error.c_str()));
        return 1;
    }
    if (history.outcome == HistoryText::Outcome::Missing) {
        WriteText(stderr, Format("skymont-cli: no uploads recorded yet (%s).\n", path.c_str()));
        if (!writing)
            return 0;
    }
    SaySkipped(history, path, !selection.since.empty());
    const std::vector<HistoryEntry> entries = HistoryEntries(history);
    const std::vector<int> unreadable = UnreadableLines(entries);
    // A period the history was not read for is said to be that, never shown as one without uploads.
    const PeriodUnread periodUnread = UnreadPeriod(selection, history, entries);
    if (!periodUnread.text.empty())
        WriteText(stderr, Format("skymont-cli: %s\n", periodUnread.text.c_str()));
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
        WriteText(stdout, Format("%zu upload%s (%zu written, %zu failed) in %s%s%s.\n", uploads.size(),
                                 uploads.size() == 1 ? "" : "s", written, uploads.size() - written,
                                 options.report.empty() ? "" : options.report.c_str(),
                                 !options.report.empty() && !options.csv.empty() ? " and " : "", options.csv.c_str()));
    return ok && periodUnread.text.empty() ? 0 : 1;
}
