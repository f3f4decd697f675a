// skymont-cli history's table: local time with its zone, and every line within a console's 80
// columns, the file name last and shortened in its middle when it must be.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/HistoryTable.h"
#include "support/TimeZone.h"

namespace {

// Central European time: UTC+01:00, in summer UTC+02:00.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// Other fields are fixed; a failure carries result code 0xE1, shown as "FAIL E1", and 31400 ms
// shows as 31 seconds.
UploadRecord Upload(const std::string& time, const std::string& file, bool success = true)
{
    UploadRecord r;
    r.timeUtc = time;
    r.file = file;
    r.family = "X/L7/L5";
    r.target = "Antenna STAB";
    r.imageKind = "FW/X";
    r.comPort = 12;
    r.success = success;
    r.resultCode = success ? 0 : 0xE1;
    r.durationMs = 31400;
    return r;
}

// The pointers are into the caller's vector, which outlives the call; the returned strings hold
// none of them.
std::vector<std::string> Table(const std::vector<UploadRecord>& uploads)
{
    std::vector<const UploadRecord*> records;
    for (const UploadRecord& r : uploads)
        records.push_back(&r);
    return HistoryTableLines(records);
}

// Counts UTF-8 code points by skipping continuation bytes, whose top two bits are 10, so a
// two-byte character counts as one column.
size_t Columns(const std::string& line)
{
    size_t n = 0;
    for (const char c : line)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

TEST(HistoryTable, ListsLocalTimeWithItsZoneAndTheFileLast)
{
    // zone is never passed to Table, so the expected local times rest on what constructing it does
    // while it is in scope.
    const TimeZone zone(kBerlin);
    UploadRecord first = Upload("2024-01-05T12:00:00Z", "/visit/CTR_L4_PCU_2.10.fw");
    first.family = "L4";
    first.target = "Antenna PCU";
    first.imageKind = "FW/A";
    first.comPort = 7;
    UploadRecord second = Upload("2024-01-05T23:30:59Z", "", false); // the next local day
    second.durationMs = 1200;
    // One shared offset goes in the header; 23:30:59Z shows as 00:30 with its seconds dropped, and
    // only the last part of each path is kept.
    EXPECT_EQ(Table({first, second}),
              (std::vector<std::string>{
                  "Time (UTC+01:00) Port  Family  Target       Kind Result  Secs File",
                  "2024-01-05 13:00 COM7  L4      Antenna PCU  FW/A ok        31 CTR_L4_PCU_2.10.fw",
                  "2024-01-06 00:30 COM12 X/L7/L5 Antenna STAB FW/X FAIL E1    1 (no file)",
              }));
}

TEST(HistoryTable, EveryLineFitsEightyColumnsWithTheFileNameShortenedInItsMiddle)
{
    const TimeZone zone(kBerlin);
    const std::string longName = "ACU_BP_J4_MAIN_FIELD_RELEASE_FOR_THE_NORTH_SEA_FLEET_2024_12_01_1.25.fw";
    const std::string umlauts = "Besuch_J\xC3\xBCrgen_\xC3\x96sterreich_Wartung_Nordsee_Flotte_Antenne_J\xC3\xBCrgen_\xC3\x96.fwx";
    const struct {
        std::string file;
        std::string start, end; // what of the name the row keeps at either side of "..."
    } cases[] = {
        {"/visit/" + longName, "ACU_BP_J4_MAIN_FI", "2024_12_01_1.25.fw"},
        {"/visit/" + umlauts, "Besuch_J\xC3\xBCrgen_\xC3\x96ster", "J\xC3\xBCrgen_\xC3\x96.fwx"},
        // A control character is shown escaped.
        {"/visit/\x1B]0;x\x07_" + longName, "\\x1B]0;x\\x07_ACU_", "2024_12_01_1.25.fw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<std::string> lines = Table({Upload("2024-01-05T12:00:00Z", c.file)});
        ASSERT_EQ(lines.size(), 2u);
        for (const std::string& line : lines)
            EXPECT_LE(Columns(line), 80u) << line;
        EXPECT_EQ(Columns(lines[1]), 80u) << lines[1]; // the name takes the room there is
        // The name follows the last space; these shortened names hold none.
        const std::string shown = lines[1].substr(lines[1].rfind(' ') + 1);
        const size_t dots = shown.find("...");
        ASSERT_NE(dots, std::string::npos) << shown;
        // Only the part before the dots is compared, so the exact cut is left to the table.
        EXPECT_EQ(shown.substr(0, dots), c.start.substr(0, dots)) << shown;
        EXPECT_EQ(shown.substr(dots + 3), c.end.substr(c.end.size() - (shown.size() - dots - 3))) << shown;
        // Control bytes appear as text such as \x1B, never raw.
        EXPECT_EQ(lines[1].find('\x1B'), std::string::npos);
    }
}

TEST(HistoryTable, AcrossAChangeOfTheClocksEachTimeSaysItsZone)
{
#ifdef _WIN32
    GTEST_SKIP() << "the C library on Windows takes only the United States' rules for summer time from TZ";
#endif
    const TimeZone zone(kBerlin);
    // The uploads fall half an hour either side of the clocks going forward, so an hour apart they
    // read 01:30 and 03:30.
    const std::vector<std::string> lines =
        Table({Upload("2024-03-31T00:30:00Z", "/a.fw"), Upload("2024-03-31T01:30:00Z", "/b.fw")});
    ASSERT_EQ(lines.size(), 3u);
    // With two offsets in one table the header says only Time and each row carries its own offset.
    EXPECT_EQ(lines[0].substr(0, 23), "Time                   ");
    EXPECT_EQ(lines[1].substr(0, 23), "2024-03-31 01:30 +01:00");
    EXPECT_EQ(lines[2].substr(0, 23), "2024-03-31 03:30 +02:00");
    for (const std::string& line : lines)
        EXPECT_LE(Columns(line), 80u) << line;
}

TEST(HistoryTable, ElideMiddleKeepsWholeCharactersAndTheLongerEnd)
{
    // Ten columns in nine keep three each side; in eight the spare one goes to the end; multibyte
    // characters are kept whole; at three only the dots remain.
    const struct {
        std::string text;
        size_t columns;
        std::string shown;
    } cases[] = {
        {"short.fw", 8, "short.fw"},
        {"abcdefghij", 9, "abc...hij"},
        {"abcdefghij", 8, "ab...hij"},
        {"\xC3\xA4\xC3\xB6\xC3\xBC" "defgh\xC3\x9F", 7, "\xC3\xA4\xC3\xB6...h\xC3\x9F"},
        {"abcdefghij", 3, "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ElideMiddle(c.text, c.columns), c.shown);
    }
}

// An empty list yields no header either.
TEST(HistoryTable, NoUploadsNoLines) { EXPECT_TRUE(Table({}).empty()); }

} // namespace
