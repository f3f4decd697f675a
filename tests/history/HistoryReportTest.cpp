// The report's choice of uploads: by local date (--since/--until), the last N, oldest first, and
// the lines that cannot be read; and what the page makes of texts that are no clean UTF-8.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "history/HistoryReport.h"
#include "support/ScratchFolder.h"
#include "support/TimeZone.h"

namespace {

UploadRecord At(const std::string& time, bool success = true)
{
    UploadRecord r;
    r.timeUtc = time;
    r.file = "/fw/CTR_L4_PCU_2.10.fw";
    r.family = "L4";
    r.target = "Antenna PCU";
    r.targetPort = "PC";
    r.imageKind = "FW/A";
    r.comPort = 3;
    r.success = success;
    return r;
}

HistoryText TextOf(const std::vector<std::string>& lines)
{
    HistoryText text;
    text.outcome = HistoryText::Outcome::Read;
    int number = 0;
    for (const std::string& line : lines) {
        ++number;
        if (!line.empty())
            text.lines.push_back({number, line});
    }
    return text;
}

std::string WithoutEnd(std::string line)
{
    line.pop_back();
    return line;
}

// One history line a day at noon UTC in January 2024, from `first` to `last` (1-31); `extra` is
// put after the line of day `after`.
std::string January(int first, int last, int after = 0, const std::string& extra = {})
{
    std::string text;
    for (int day = first; day <= last; ++day) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2024-01-%02dT12:00:00Z", day);
        text += HistoryLine(At(stamp));
        if (day == after)
            text += extra;
    }
    return text;
}

} // namespace

TEST(HistoryReport, ChoosesUploadsByLocalDateAndTheLastOnesOldestFirst)
{
    TimeZone zone("XYZ-2"); // two hours east of UTC
    const std::vector<std::string> lines = {
        WithoutEnd(HistoryLine(At("2025-03-01T08:00:00Z"))),         // 1: local 03-01 10:00
        "{\"time\":\"2025-03-0",                                      // 2: cut short
        WithoutEnd(HistoryLine(At("2025-03-01T22:30:00Z", false))),  // 3: local 03-02 00:30
        "",                                                           // 4: empty, not an upload
        WithoutEnd(HistoryLine(At("2025-03-03T12:00:00Z"))),         // 5: local 03-03
        WithoutEnd(HistoryLine(At("2025-03-02T09:00:00Z"))),         // 6: local 03-02, appended late
        WithoutEnd(HistoryLine(At("yesterday"))),                    // 7: no time to place it by
    };
    const std::vector<HistoryEntry> entries = HistoryEntries(TextOf(lines));
    EXPECT_EQ(UnreadableLines(entries), (std::vector<int>{2, 7}));

    const struct {
        ReportSelection selection;
        std::vector<int> lines;
        std::string period;
    } cases[] = {
        {{}, {1, 3, 6, 5}, "2025-03-01 to 2025-03-03"},
        {{"2025-03-02", "", 0}, {3, 6, 5}, "from 2025-03-02"},
        {{"", "2025-03-01", 0}, {1}, "until 2025-03-01"},
        {{"2025-03-02", "2025-03-02", 0}, {3, 6}, "2025-03-02"},
        {{"", "", 2}, {6, 5}, "2025-03-02 to 2025-03-03, the last 2 uploads"},
        {{"", "2025-03-02", 1}, {6}, "until 2025-03-02, the last upload"},
        {{"2025-04-01", "", 0}, {}, "from 2025-04-01: no uploads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        const std::vector<HistoryEntry> chosen = SelectUploads(entries, c.selection);
        std::vector<int> numbers;
        for (const HistoryEntry& entry : chosen)
            numbers.push_back(entry.line);
        EXPECT_EQ(numbers, c.lines);
        EXPECT_EQ(ReportPeriod(c.selection, chosen), c.period);
    }
    EXPECT_EQ(LocalTimeOf("2025-03-01T22:30:00Z"), "2025-03-02 00:30:00");
    EXPECT_EQ(LocalTimeOf("2025-02-29T10:00:00Z"), ""); // no such day
}

TEST(HistoryReport, DatesAreCheckedForTheirFormAndTheirDay)
{
    for (const char* good : {"2025-03-01", "2024-02-29", "2000-02-29"})
        EXPECT_TRUE(IsReportDate(good)) << good;
    for (const char* bad : {"2025-3-01", "2025-02-29", "1900-02-29", "2025-13-01", "2025-03-00", "20250301", "",
                            "2025-03-01x"})
        EXPECT_FALSE(IsReportDate(bad)) << bad;
}

// Bytes that are no UTF-8, and control characters that XML does not allow even as references,
// still give a page a strict parser reads: they are shown as U+FFFD and as control pictures.
TEST(HistoryReport, PageHoldsOnlyCharactersThatAStrictParserAccepts)
{
    TimeZone zone("UTC0");
    UploadRecord r = At("2025-03-01T08:00:00Z");
    r.outcome = std::string("bad \xC3( byte, bell \x07, \xF0\x9F\x93\xA1 dish");
    HistoryEntry entry;
    entry.line = 4;
    entry.readable = true;
    entry.record = r;
    const std::string html = ReportHtml({}, {entry}, {});
    EXPECT_NE(html.find("bad \xEF\xBF\xBD( byte, bell \xE2\x90\x87, \xF0\x9F\x93\xA1 dish"), std::string::npos);
    const std::string csv = ReportCsv({entry}, {});
    EXPECT_NE(csv.find("\"bad \xEF\xBF\xBD( byte, bell \x07, \xF0\x9F\x93\xA1 dish\""), std::string::npos) << csv;
}

// A period older than the part of the history read at once is found by its time and read, from
// a little before its first day; where the history cannot give it all, the period is said to be
// unread (whole or in part), never shown as one without uploads. A small read limit stands for
// the 8 MiB.
TEST(HistoryReport, APeriodIsReadByItsTimeHoweverFarBackItLies)
{
    TimeZone zone("XYZ-2");
    scratch::Folder dir("skymont-history");
    const std::string path = dir / "history.jsonl";
    // One upload a day at noon UTC, 2024-01-01 to 2024-04-09 but none from 02-15 to 02-29, and a
    // damaged line now and then.
    std::string text;
    for (int day = 0; day < 100; ++day) {
        if (day >= 45 && day < 60)
            continue;
        static const int kDays[] = {31, 29, 31, 30};
        int month = 0, date = day;
        while (date >= kDays[month])
            date -= kDays[month++];
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2024-%02d-%02dT12:00:00Z", month + 1, date + 1);
        text += HistoryLine(At(stamp));
        if (day % 7 == 3)
            text += "{\"time\":\"broken\n";
    }
    std::ofstream(path, std::ios::binary) << text;
    const uint64_t limit = 40 * 300; // some 30 lines

    struct Case {
        const char* since;
        const char* until;
        const char* first;  // the first and last upload chosen
        const char* last;
        bool unread;        // the period is said to be not read whole
        bool whole;         // nothing of it was read
    };
    const Case cases[] = {
        {"2024-01-05", "2024-01-07", "2024-01-05", "2024-01-07", false, false}, // far back
        {"2024-01-01", "2024-01-01", "2024-01-01", "2024-01-01", false, false}, // the first line
        {"2024-04-09", "", "2024-04-09", "2024-04-09", false, false},           // the newest
        {"2024-02-10", "2024-02-10", "2024-02-10", "2024-02-10", false, false},
        {"2024-02-20", "2024-02-25", nullptr, nullptr, false, false}, // in the gap: truly none
        {"2024-02-20", "2024-03-01", "2024-03-01", "2024-03-01", false, false},
        {"2024-01-02", "", "2024-01-02", nullptr, true, false}, // more than the limit holds
        {"2025-01-01", "", nullptr, nullptr, false, false},     // after every upload: truly none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.since) + " to " + c.until);
        const ReportSelection selection{c.since, c.until, 0};
        const HistoryText history = ReadHistoryFor(path, selection, limit);
        ASSERT_EQ(history.outcome, HistoryText::Outcome::Read);
        const std::vector<HistoryEntry> entries = HistoryEntries(history);
        const std::vector<HistoryEntry> uploads = SelectUploads(entries, selection);
        if (c.first) {
            ASSERT_FALSE(uploads.empty());
            EXPECT_EQ(LocalTimeOf(uploads.front().record.timeUtc).substr(0, 10), c.first);
        } else {
            EXPECT_TRUE(uploads.empty());
        }
        if (c.last) {
            EXPECT_EQ(LocalTimeOf(uploads.back().record.timeUtc).substr(0, 10), c.last);
        }
        const PeriodUnread unread = UnreadPeriod(selection, history, entries);
        EXPECT_EQ(!unread.text.empty(), c.unread) << unread.text;
        EXPECT_EQ(unread.whole, c.whole);
        EXPECT_LE(history.lines.size() * 200, limit); // never more than the limit
    }

    // Without a first day the newest part is read; a period that lies before it is told as not read.
    const ReportSelection old{"", "2024-01-03", 0};
    const HistoryText newest = ReadHistoryFor(path, old, limit);
    EXPECT_GT(newest.skippedBytes, 0u);
    const std::vector<HistoryEntry> entries = HistoryEntries(newest);
    EXPECT_TRUE(SelectUploads(entries, old).empty());
    const ReportSelection both{"2023-12-01", "2024-01-03", 0};
    // A history whose older part cannot be placed by time is read at its newest part too.
    const std::string undated = dir / "undated.jsonl";
    std::ofstream(undated, std::ios::binary) << std::string(20000, ' ') + "\n" + text.substr(text.size() - 8000);
    const HistoryText tail = ReadHistoryFor(undated, both, limit);
    const PeriodUnread unread = UnreadPeriod(both, tail, HistoryEntries(tail));
    EXPECT_TRUE(unread.whole);
    EXPECT_NE(unread.text.find("was not read"), std::string::npos) << unread.text;
    EXPECT_EQ(ReportPeriod(both, {}, !unread.whole), "2023-12-01 to 2024-01-03: not read");
}

// The read that begins at the period's first day finds that day's first upload: in a zone east
// of UTC the local day begins the evening before in UTC, and a run of lines without a time is no
// reason to begin after it.
TEST(HistoryReport, APeriodsReadBeginsBeforeItsFirstLocalUpload)
{
    TimeZone zone("XYZ-9");
    scratch::Folder dir("skymont-history");
    const uint64_t limit = 20 * 300; // some 20 of the 31 lines
    std::string undated;
    for (int i = 0; i < 6000; ++i) // 200 KB, more than the seek looks ahead for a line with a time
        undated += "{\"note\":\"no time on this line\"}\n";
    const struct {
        const char* name;
        std::string text;
        const char* since;
        const char* first; // the first upload chosen, in local time
    } cases[] = {
        {"local morning, UTC evening before", January(1, 31, 19, HistoryLine(At("2024-01-19T20:00:00Z"))),
         "2024-01-20", "2024-01-20 05:00:00"},
        {"lines without a time after the first day", January(1, 31, 20, undated), "2024-01-20",
         "2024-01-20 21:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "history.jsonl";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        const ReportSelection selection{c.since, c.since, 0};
        const HistoryText history = ReadHistoryFor(path, selection, limit);
        ASSERT_EQ(history.outcome, HistoryText::Outcome::Read);
        EXPECT_GT(history.skippedBytes, 0u); // the older part was left out
        const std::vector<HistoryEntry> uploads = SelectUploads(HistoryEntries(history), selection);
        ASSERT_FALSE(uploads.empty());
        EXPECT_EQ(LocalTimeOf(uploads.front().record.timeUtc), c.first);
    }
}

// What of a period lies outside the part of the history read is told, and only that: a period
// before the newest part read is not read at all, one reaching into it is read in part, and a
// history whose every line lies before the period holds none of it, even when its newest lines
// cannot be read.
TEST(HistoryReport, APeriodOutsideThePartReadIsToldAsNotRead)
{
    TimeZone zone("XYZ-2");
    scratch::Folder dir("skymont-history");
    const uint64_t limit = 20 * 300;
    const std::string path = dir / "history.jsonl";
    std::ofstream(path, std::ios::binary) << January(1, 31);
    const HistoryText newest = ReadHistory(path, limit);
    ASSERT_GT(newest.skippedBytes, 0u);
    const std::vector<HistoryEntry> entries = HistoryEntries(newest);
    const struct {
        const char* since;
        const char* until;
        bool told;
        bool whole;
    } cases[] = {
        {"2024-01-02", "2024-01-03", true, true},   // wholly before the part read
        {"2024-01-02", "2024-01-31", true, false},  // reaches into it
        {"2024-01-31", "2024-01-31", false, false}, // inside it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.since) + " to " + c.until);
        const PeriodUnread unread = UnreadPeriod({c.since, c.until, 0}, newest, entries);
        EXPECT_EQ(!unread.text.empty(), c.told) << unread.text;
        EXPECT_EQ(unread.whole, c.whole) << unread.text;
    }

    // Every line before the period, the newest ones damaged: nothing of the period is missing.
    std::string damaged;
    for (int day = 1; day <= 31; ++day) {
        char time[32];
        std::snprintf(time, sizeof time, "2024-01-%02dT12:00:00Z", day);
        damaged += "{\"time\":\"" + std::string(time) + "\",\"success\":\"yes\",\"note\":\"" + std::string(300, 'x') +
                   "\"}\n";
    }
    const std::string old = dir / "old.jsonl";
    std::ofstream(old, std::ios::binary) << damaged;
    const ReportSelection later{"2024-03-01", "", 0};
    const HistoryText history = ReadHistoryFor(old, later, limit);
    ASSERT_EQ(history.outcome, HistoryText::Outcome::Read);
    ASSERT_GT(history.skippedBytes, 0u);
    const PeriodUnread unread = UnreadPeriod(later, history, HistoryEntries(history));
    EXPECT_EQ(unread.text, "");
    EXPECT_FALSE(unread.whole);
}

// A period read from its first day whose newer uploads did not fit: one that ends on the last day
// of the part read is told as not read whole (that day's later uploads may lie in the part not
// read), as is one that ends after it; one that ends the day before is whole.
TEST(HistoryReport, APeriodEndingOnTheLastDayOfThePartReadIsToldAsNotReadWhole)
{
    TimeZone zone("XYZ-2");
    scratch::Folder dir("skymont-history");
    const uint64_t limit = 20 * 300; // some 20 of the 31 lines
    const std::string path = dir / "history.jsonl";
    std::ofstream(path, std::ios::binary) << January(1, 31);
    const HistoryText open = ReadHistoryFor(path, {"2024-01-02", "", 0}, limit);
    ASSERT_EQ(open.outcome, HistoryText::Outcome::Read);
    ASSERT_GT(open.laterBytes, 0u);
    std::vector<std::string> days; // the local days of the uploads read, in order
    for (const HistoryEntry& entry : HistoryEntries(open))
        if (entry.readable)
            days.push_back(LocalTimeOf(entry.record.timeUtc).substr(0, 10));
    ASSERT_GE(days.size(), 3u);
    const std::string lastDay = days.back();
    ASSERT_LT(lastDay, "2024-01-31");
    const std::string dayBefore = days[days.size() - 2];
    const struct {
        const char* name;
        std::string until;
        bool told;
    } cases[] = {
        {"ends the day before the last day read", dayBefore, false},
        {"ends on the last day read", lastDay, true},
        {"ends after it", "2024-01-31", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.until);
        const ReportSelection selection{"2024-01-02", c.until, 0};
        const HistoryText history = ReadHistoryFor(path, selection, limit);
        ASSERT_EQ(history.outcome, HistoryText::Outcome::Read);
        const std::vector<HistoryEntry> entries = HistoryEntries(history);
        const PeriodUnread unread = UnreadPeriod(selection, history, entries);
        EXPECT_EQ(!unread.text.empty(), c.told) << unread.text;
        EXPECT_FALSE(unread.whole) << unread.text;
        if (c.told) {
            EXPECT_NE(unread.text.find("the part of the upload history read for it ends on " + lastDay),
                      std::string::npos)
                << unread.text;
        }
        // The uploads chosen are those of the part read, up to the period's end.
        const std::vector<HistoryEntry> uploads = SelectUploads(entries, selection);
        ASSERT_FALSE(uploads.empty());
        EXPECT_EQ(LocalTimeOf(uploads.back().record.timeUtc).substr(0, 10), c.told ? lastDay : dayBefore);
    }
}

// A cell a spreadsheet would take for a formula gets an apostrophe in front, which spreadsheets
// read as "this is text"; any other cell stays as it was, quoted only where RFC 4180 wants it.
TEST(HistoryReport, CsvCellsThatAreFormulasToASpreadsheetAreMadeText)
{
    const struct {
        const char* file;
        const char* cell;
    } cases[] = {
        {"=HYPERLINK(1)", "'=HYPERLINK(1)"},
        {"+1", "'+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"a=b-c", "a=b-c"},
        {"x,y", "\"x,y\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        HistoryEntry entry;
        entry.line = 1;
        entry.readable = true;
        entry.record = At("2025-03-01T10:00:00Z");
        entry.record.file = c.file;
        const std::string csv = ReportCsv({entry}, {});
        // The file is the fifth column, after the line, the time, the tool and the host (empty here).
        EXPECT_NE(csv.find("\r\n1,2025-03-01T10:00:00Z,,," + std::string(c.cell) + ","), std::string::npos) << csv;
    }
}

// One text for the terminal: every control character shown as its escape (C0 and DEL as \xNN,
// C1 as \u00NN), bytes that are no UTF-8 as U+FFFD. A list's line escapes its line ends too; a
// message keeps "\n" and "\r\n" (the boxes' own texts stay byte for byte) but not a carriage
// return alone, which would let the rest of a line write over its start.
TEST(TerminalText, ShowsControlCharactersAndKeepsAMessagesLineEnds)
{
    const std::string box = "The antenna information is empty.  \r\nPlease select a correct firmware file.";
    struct Case {
        std::string text;
        std::string line;    // LineEnds::Escaped
        std::string message; // LineEnds::Kept
    } cases[] = {
        {"L80\x1B[2J.fwp", "L80\\x1B[2J.fwp", "L80\\x1B[2J.fwp"},
        {"PCU\xC2\x9B" "31m\x7F\t", "PCU\\u009B31m\\x7F\\x09", "PCU\\u009B31m\\x7F\\x09"},
        {box, "The antenna information is empty.  \\x0D\\x0APlease select a correct firmware file.", box},
        {"one\ntwo", "one\\x0Atwo", "one\ntwo"},
        {"fake\rOK", "fake\\x0DOK", "fake\\x0DOK"},
        {"end\r", "end\\x0D", "end\\x0D"},
        {"\r\r\n", "\\x0D\\x0D\\x0A", "\\x0D\r\n"},
        {"J\xC3\xB6s\xC3\xA9 \xE6\x9D\xB1 \xC3(", "J\xC3\xB6s\xC3\xA9 \xE6\x9D\xB1 \xEF\xBF\xBD(",
         "J\xC3\xB6s\xC3\xA9 \xE6\x9D\xB1 \xEF\xBF\xBD("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(TerminalText(c.text), c.line);
        EXPECT_EQ(TerminalText(c.text, LineEnds::Kept), c.message);
    }

    // JSON keeps its layout; a raw control character (which a JSON writer leaves raw for DEL and
    // C1 inside a string) becomes its escape, the same text to a JSON reader.
    EXPECT_EQ(JsonForTerminal("{\n\t\"name\": \"L80\x7F\xC2\x9B\"\n}"), "{\n\t\"name\": \"L80\\u007F\\u009B\"\n}");
    EXPECT_EQ(JsonForTerminal("{\"a\":\"\x1B\r\"}"), "{\"a\":\"\\u001B\\u000D\"}");
}

// The export's columns: today's first, a package run's fields after them (empty for a single
// file's upload); an unreadable line's note under "problem"; and a period that was not read whole
// is said so in the first row, before the header.
TEST(HistoryReport, CsvHoldsThePackageFieldsLastAndSaysWhatOfThePeriodWasNotRead)
{
    auto rows = [](const std::string& csv) {
        std::vector<std::vector<std::string>> table;
        const std::string body = csv.substr(3); // after the byte-order mark
        for (size_t at = 0; at < body.size();) {
            const size_t end = body.find("\r\n", at);
            std::vector<std::string> fields;
            const std::string line = body.substr(at, end - at);
            for (size_t from = 0;;) {
                const size_t comma = line.find(',', from);
                fields.push_back(line.substr(from, comma - from));
                if (comma == std::string::npos)
                    break;
                from = comma + 1;
            }
            table.push_back(fields);
            at = end + 2;
        }
        return table;
    };
    HistoryEntry single{1, true, At("2025-03-01T08:00:00Z")};
    HistoryEntry step{2, true, At("2025-03-01T09:00:00Z")};
    step.record.package = "/fw/L80_240131.fwp";
    step.record.packageSha256 = std::string(64, 'c');
    step.record.packageVersion = "3 of 2024-01-31";
    step.record.runId = "run-7";
    step.record.runStep = 2;
    step.record.runSteps = 3;

    const auto whole = rows(ReportCsv({single, step}, {5}));
    ASSERT_EQ(whole.size(), 4u);
    const std::vector<std::string>& header = whole[0];
    ASSERT_EQ(header.size(), 33u);
    EXPECT_EQ(header[26], "problem");
    EXPECT_EQ(std::vector<std::string>(header.begin() + 27, header.end()),
              (std::vector<std::string>{"package", "packageSha256", "packageVersion", "runId", "runStep", "runSteps"}));
    EXPECT_EQ(std::vector<std::string>(whole[1].begin() + 26, whole[1].end()), std::vector<std::string>(7, ""));
    EXPECT_EQ(std::vector<std::string>(whole[2].begin() + 26, whole[2].end()),
              (std::vector<std::string>{"", "/fw/L80_240131.fwp", std::string(64, 'c'), "3 of 2024-01-31", "run-7", "2",
                                        "3"}));
    EXPECT_EQ(whole[3][0], "5");
    EXPECT_EQ(whole[3][26], "this line of the upload history could not be read");
    EXPECT_EQ(whole[3].back(), "");

    const std::string unread = "the period 2020-01-01 to 2020-12-31 was not read whole";
    const auto part = rows(ReportCsv({single}, {}, unread));
    ASSERT_EQ(part.size(), 3u);
    EXPECT_EQ(part[0][0], unread);
    EXPECT_EQ(std::vector<std::string>(part[0].begin() + 1, part[0].end()), std::vector<std::string>(32, ""));
    EXPECT_EQ(part[1], header);
}

namespace {

// A package run stopped by the engineer is counted apart from the failures, and its row says so
// in a word that print shows without colour; the history line keeps the stop.
TEST(HistoryReport, AStoppedProcessorIsCountedApartFromFailures)
{
    TimeZone zone("UTC0");
    std::vector<HistoryEntry> entries;
    for (int i = 0; i < 3; ++i) {
        HistoryEntry entry;
        entry.line = i + 1;
        entry.readable = true;
        entry.record = At("2025-03-01T08:0" + std::to_string(i) + ":00Z", false);
        entry.record.runId = "run";
        entry.record.package = "/fw/L80_241201.fwp";
        entry.record.runStep = i + 1;
        entry.record.runSteps = 3;
        entries.push_back(entry);
    }
    entries[0].record.success = true;
    entries[2].record.stopped = true;
    const std::string html = ReportHtml({}, entries, {});
    EXPECT_NE(html.find("<span id=\"written\">1</span> written, <span id=\"failed\">1</span> failed, "
                        "<span id=\"stopped\">1</span> stopped"),
              std::string::npos);
    EXPECT_NE(html.find("<tr class=\"upload stopped\" id=\"line-3\""), std::string::npos);
    EXPECT_NE(html.find("&#x25A0; Stopped"), std::string::npos);

    UploadRecord back;
    ASSERT_TRUE(ParseHistoryLine(HistoryLine(entries[2].record), back));
    EXPECT_TRUE(back.stopped);
    ASSERT_TRUE(ParseHistoryLine(HistoryLine(entries[1].record), back));
    EXPECT_FALSE(back.stopped);
}

} // namespace

namespace {

// A package run is reported as a run: its block names each processor of the plan with what became
// of it, counts the run's written processors over all its lines, and says how many of them lie
// outside the uploads chosen. Every line carries the run's processors, so any one of them will do.
TEST(HistoryReport, APackageRunsBlockShowsTheWholeRunWhateverTheSelection)
{
    TimeZone zone("UTC0");
    const std::vector<std::string> plan = {"DN Port ACU Gyro (GYRO): FW/X 3.01 (650 bytes, 4499h)",
                                           "PC Port Antenna PCU (PCU): FW/A 2.10 (700 bytes, 5C82h)",
                                           "PC Port Antenna STAB (STAB): FW/A 1.00 (300 bytes, 0F00h)",
                                           "PC Port ACU Main (MAIN): FW/A 1.06 (1200 bytes, 5448h)"};
    std::vector<HistoryEntry> read;
    for (int i = 0; i < 3; ++i) {
        HistoryEntry entry;
        entry.line = i + 1;
        entry.readable = true;
        entry.record = At("2025-03-0" + std::to_string(1 + i) + "T23:50:00Z", i < 2);
        UploadRecord& r = entry.record;
        r.runId = "run";
        r.package = "/fw/L80_241201.fwp";
        r.packageVersion = "3 of 2024-01-31";
        r.runStep = i + 1;
        r.runSteps = 4;
        r.runPlan = plan;
        r.version = i == 0 ? "3.01" : "2.10";
        r.outcome = i == 2 ? "The uploading FAIL!!! Check Sum Error" : "written";
        read.push_back(entry);
    }
    // Only the last line is chosen (a report of its day): the block still counts the whole run.
    const std::string html = ReportHtml({}, {read[2]}, {}, read);
    EXPECT_NE(html.find("<span class=\"packageWritten\">2</span> of <span class=\"packageSteps\">4</span> processors written, "
                        "<span class=\"outside\">2 of its lines are outside this period</span>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<li class=\"written\">DN Port ACU Gyro (GYRO): FW/X 3.01 (650 bytes, 4499h): "
                        "<span class=\"state\">written, version 3.01</span></li>"),
              std::string::npos);
    EXPECT_NE(html.find("<li class=\"failed\">PC Port Antenna STAB (STAB): FW/A 1.00 (300 bytes, 0F00h): "
                        "<span class=\"state\">failed: The uploading FAIL!!! Check Sum Error</span></li>"),
              std::string::npos);
    EXPECT_NE(html.find("<li class=\"notattempted\">PC Port ACU Main (MAIN): FW/A 1.06 (1200 bytes, 5448h): "
                        "<span class=\"state\">not attempted</span></li>"),
              std::string::npos);

    // The run's processors travel in every line.
    UploadRecord back;
    ASSERT_TRUE(ParseHistoryLine(HistoryLine(read[1].record), back));
    EXPECT_EQ(back.runPlan, plan);
    // Whole, the block says nothing of lines outside.
    EXPECT_EQ(ReportHtml({}, read, {}, read).find("outside this period"), std::string::npos);
}

} // namespace
