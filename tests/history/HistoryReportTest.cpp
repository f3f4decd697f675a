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

namespace {

// The local time zone set for a while (POSIX form, understood by the C library on both systems).
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        if (const char* before = std::getenv("TZ"))
            m_before = before;
        Set(zone);
    }
    ~TimeZone() { Set(m_before ? m_before->c_str() : nullptr); }

private:
    static void Set(const char* zone)
    {
#ifdef _WIN32
        ::_putenv_s("TZ", zone ? zone : "");
        ::_tzset();
#else
        if (zone)
            ::setenv("TZ", zone, 1);
        else
            ::unsetenv("TZ");
        ::tzset();
#endif
    }
    std::optional<std::string> m_before;
};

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
