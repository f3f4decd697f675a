// The upload history file: its lines, appends from many threads at once, a history that cannot be
// written, and where it lives.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "base/Digest.h"
#include "base/Host.h"
#include "history/HistoryFile.h"

namespace {

namespace fs = std::filesystem;

struct TempDir {
    TempDir()
    {
        // A new folder of a random name: create_directory says false when the name was taken.
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
            const fs::path candidate = fs::temp_directory_path() / ("skymont-history-" + std::to_string(random()));
            std::error_code ec;
            if (fs::create_directory(candidate, ec))
                path = candidate.string();
        }
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string path;
};

UploadRecord Firmware()
{
    UploadRecord r;
    r.timeUtc = "2025-03-01T14:02:33Z";
    r.toolVersion = "6.80t17";
    r.host = "bench-1";
    r.file = "/home/eng/fw/ACU \"new\"\\R7_MAIN_1.30.fwx";
    r.fileSha256 = std::string(64, 'a');
    r.family = "R7/R5";
    r.targetPort = "PC";
    r.target = "ACU";
    r.imageKind = "FW/X";
    r.imageLength = 800;
    r.checksum = 0x8C1E;
    r.comPort = 7;
    r.device = "/dev/ttyUSB0";
    r.usbSerial = "A10K3XYZ";
    r.resultCode = 0xE1;
    r.outcome = "Checksum error.\r\nTry again."; // line ends inside a text stay inside the line
    r.success = false;
    r.durationMs = 1234;
    r.packetsSent = 14;
    r.retries = 4;
    r.power = "battery 30%";
    return r;
}

UploadRecord Library()
{
    UploadRecord r = Firmware();
    r.imageKind = "LIB";
    r.target = "Library";
    r.libraryVersion = "2.50";
    r.pages = 120;
    r.imageLength = 0;
    r.checksum = 0;
    r.usbSerial.clear();
    r.resultCode = 0xE3;
    r.success = true;
    r.power.clear(); // the system could not say
    return r;
}

void ExpectSame(const UploadRecord& a, const UploadRecord& b)
{
    EXPECT_EQ(a.timeUtc, b.timeUtc);
    EXPECT_EQ(a.toolVersion, b.toolVersion);
    EXPECT_EQ(a.host, b.host);
    EXPECT_EQ(a.file, b.file);
    EXPECT_EQ(a.fileSha256, b.fileSha256);
    EXPECT_EQ(a.family, b.family);
    EXPECT_EQ(a.targetPort, b.targetPort);
    EXPECT_EQ(a.target, b.target);
    EXPECT_EQ(a.imageKind, b.imageKind);
    EXPECT_EQ(a.imageLength, b.imageLength);
    EXPECT_EQ(a.checksum, b.checksum);
    EXPECT_EQ(a.libraryVersion, b.libraryVersion);
    EXPECT_EQ(a.pages, b.pages);
    EXPECT_EQ(a.comPort, b.comPort);
    EXPECT_EQ(a.device, b.device);
    EXPECT_EQ(a.usbSerial, b.usbSerial);
    EXPECT_EQ(a.resultCode, b.resultCode);
    EXPECT_EQ(a.outcome, b.outcome);
    EXPECT_EQ(a.success, b.success);
    EXPECT_EQ(a.durationMs, b.durationMs);
    EXPECT_EQ(a.packetsSent, b.packetsSent);
    EXPECT_EQ(a.retries, b.retries);
    EXPECT_EQ(a.power, b.power);
}

// Sets (value) or removes (nullptr) an environment variable.
void SetEnv(const char* name, const char* value)
{
#ifdef _WIN32
    ::_putenv_s(name, value ? value : "");
#else
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

// Environment variables set for a while and put back as they were.
class EnvChange {
public:
    void Set(const char* name, const char* value)
    {
        if (m_saved.find(name) == m_saved.end()) {
            const char* before = std::getenv(name);
            m_saved[name] = before ? std::optional<std::string>(before) : std::nullopt;
        }
        SetEnv(name, value);
    }
    ~EnvChange()
    {
        for (const auto& [name, value] : m_saved)
            SetEnv(name.c_str(), value ? value->c_str() : nullptr);
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

std::string WithoutLineEnd(std::string line)
{
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

// The line with the value of `field` replaced by the JSON text `value`.
std::string WithField(const std::string& line, const std::string& field, const std::string& value)
{
    const std::string key = "\"" + field + "\":";
    const size_t at = line.find(key);
    EXPECT_NE(at, std::string::npos) << field;
    if (at == std::string::npos)
        return line;
    const size_t from = at + key.size();
    size_t to = from;
    if (line[from] == '"') {
        for (to = from + 1; line[to] != '"'; ++to)
            to += line[to] == '\\' ? 1 : 0; // an escaped character
        ++to;
    } else {
        to = line.find_first_of(",}", from);
    }
    return line.substr(0, from) + value + line.substr(to);
}

} // namespace

TEST(HistoryLine, IsOneLineThatReadsBackAsTheSameRecord)
{
    for (const UploadRecord& record : {Firmware(), Library()}) {
        SCOPED_TRACE(record.imageKind);
        const std::string line = HistoryLine(record);
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.find('\n'), line.size() - 1);
        UploadRecord back;
        ASSERT_TRUE(ParseHistoryLine(line.substr(0, line.size() - 1), back));
        ExpectSame(back, record);
    }
    // What a library record leaves out, and an adapter without a serial number.
    const std::string library = HistoryLine(Library());
    EXPECT_EQ(library.find("imageLength"), std::string::npos);
    EXPECT_NE(library.find("\"usbSerial\":null"), std::string::npos);
    EXPECT_NE(library.find("\"power\":null"), std::string::npos);
    EXPECT_NE(HistoryLine(Firmware()).find("\"power\":\"battery 30%\""), std::string::npos);
    EXPECT_NE(library.find("\"pagesSent\":14"), std::string::npos);
    EXPECT_NE(HistoryLine(Firmware()).find("\"checksum\":\"8C1E\""), std::string::npos);

    UploadRecord ignored;
    EXPECT_FALSE(ParseHistoryLine("{\"time\":\"2025-", ignored));
    EXPECT_FALSE(ParseHistoryLine("[1,2]", ignored));
}

// A line whose fields hold values of the wrong type is damaged as a whole: none of its fields may
// be shown as a fact (a negative duration as 4294966 s, a huge count cast into an int, a number
// as a file name, "yes" as success).
TEST(HistoryLine, WrongTypedFieldsMakeTheLineDamaged)
{
    const std::string good = WithoutLineEnd(HistoryLine(Firmware()));
    const std::string library = WithoutLineEnd(HistoryLine(Library()));
    // Each replaces one field of a good line.
    struct Case {
        const std::string* line;
        const char* field;
        const char* value;
    };
    const Case cases[] = {
        {&good, "durationMs", "-1000"},         {&good, "durationMs", "4294967296"},
        {&good, "durationMs", "12.5"},          {&good, "blocksSent", "1e12"},
        {&good, "retries", "-1"},               {&good, "imageLength", "\"600\""},
        {&good, "file", "123"},                 {&good, "success", "\"yes\""},
        {&good, "outcome", "{}"},               {&good, "checksum", "\"not hex\""},
        {&good, "checksum", "\"123456\""},      {&good, "result", "224"},
        {&good, "comPort", "\"COMx\""},         {&good, "comPort", "7"},
        {&library, "pagesSent", "true"},        {&library, "pages", "-3"},
    };
    for (const Case& c : cases) {
        const std::string line = WithField(*c.line, c.field, c.value);
        SCOPED_TRACE(line);
        UploadRecord record;
        EXPECT_FALSE(ParseHistoryLine(line, record));
        int unreadable = 0;
        EXPECT_TRUE(NewestRows({line}, 0, unreadable).empty());
        EXPECT_EQ(unreadable, 1);
    }
    // The same fields with values of their own types, an absent one and a null text still read.
    UploadRecord record;
    EXPECT_TRUE(ParseHistoryLine(WithField(good, "durationMs", "4294967295"), record));
    EXPECT_EQ(record.durationMs, 4294967295u);
    EXPECT_TRUE(ParseHistoryLine(WithField(good, "file", "null"), record));
    EXPECT_EQ(record.file, "");
    EXPECT_TRUE(ParseHistoryLine("{\"time\":\"2025-03-01T14:02:33Z\",\"success\":true}", record));
    EXPECT_TRUE(record.success);
}

TEST(HistoryRows, NewestFirstWithTheirTimeFileTargetPortOutcomeAndDuration)
{
    UploadRecord early = Firmware();
    early.timeUtc = "2025-03-01T09:00:00Z";
    UploadRecord late = Library();
    late.timeUtc = "2025-03-02T10:15:00Z";
    late.file = "C:\\libs\\L_LIBRARY_2.50.ilf";
    late.outcome = "The uploaded library data is successfully written.";
    late.durationMs = 61'050;
    late.comPort = 12;
    // A parallel upload that began earlier but ended later is appended after the later start.
    UploadRecord parallel = Firmware();
    parallel.timeUtc = "2025-03-01T08:59:59Z";
    const std::vector<std::string> lines = {HistoryLine(early), "not json", HistoryLine(late),
                                            HistoryLine(parallel), "{\"time\":"};
    int unreadable = -1;
    const std::vector<HistoryRow> rows = NewestRows(lines, 0, unreadable);

    EXPECT_EQ(unreadable, 2);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].time, "2025-03-02 10:15:00");
    EXPECT_EQ(rows[0].file, "L_LIBRARY_2.50.ilf");
    EXPECT_EQ(rows[0].path, "C:\\libs\\L_LIBRARY_2.50.ilf");
    EXPECT_EQ(rows[0].target, "Library");
    EXPECT_EQ(rows[0].port, "COM12");
    EXPECT_EQ(rows[0].outcome, "The uploaded library data is successfully written.");
    EXPECT_EQ(rows[0].duration, "61.1 s");
    EXPECT_TRUE(rows[0].success);

    EXPECT_EQ(rows[1].time, "2025-03-01 09:00:00");
    EXPECT_EQ(rows[1].file, "R7_MAIN_1.30.fwx");
    EXPECT_EQ(rows[1].target, "ACU, PC Port");
    EXPECT_EQ(rows[1].port, "COM7");
    EXPECT_EQ(rows[1].outcome, "Checksum error. Try again."); // one line
    EXPECT_EQ(rows[1].duration, "1.2 s");
    EXPECT_FALSE(rows[1].success);
    EXPECT_EQ(rows[2].time, "2025-03-01 08:59:59");

    // Only the last ones, still newest first.
    const std::vector<HistoryRow> two = NewestRows(lines, 2, unreadable);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].time, rows[0].time);
    EXPECT_EQ(two[1].time, rows[1].time);
    EXPECT_TRUE(NewestRows({}, 5, unreadable).empty());
    EXPECT_EQ(unreadable, 0);
}

TEST(HistoryFile, AppendsFromManyThreadsNeverMixLines)
{
    TempDir dir;
    HistoryFile history(dir.path + "/state/skymont/history.jsonl"); // folders made on the way
    constexpr int kThreads = 8;
    constexpr int kEach = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&history, t]() {
            UploadRecord r = Firmware();
            r.comPort = t + 1;
            r.outcome = std::string(3000 + t * 500, static_cast<char>('a' + t)); // lines of several KiB
            for (int i = 0; i < kEach; ++i) {
                r.packetsSent = i;
                EXPECT_FALSE(history.Append(r).has_value());
            }
        });
    for (std::thread& t : threads)
        t.join();

    std::string error;
    const auto lines = ReadHistoryLines(history.Path(), error);
    ASSERT_TRUE(lines) << error;
    ASSERT_EQ(lines->size(), static_cast<size_t>(kThreads * kEach));
    std::set<std::pair<int, int>> seen;
    for (const std::string& line : *lines) {
        UploadRecord r;
        ASSERT_TRUE(ParseHistoryLine(line, r)) << line.substr(0, 80);
        ASSERT_GE(r.comPort, 1);
        ASSERT_LE(r.comPort, kThreads);
        EXPECT_EQ(r.outcome, std::string(3000 + (r.comPort - 1) * 500, static_cast<char>('a' + r.comPort - 1)));
        seen.insert({r.comPort, r.packetsSent});
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
}

// A history whose last line was cut off (a crash, a full disk, a power loss during an append),
// cut at every byte of that line: the next append ends the cut line first, so the new upload's
// line reads back whole and the cut line, when it is no record alone, is the one damaged line.
TEST(HistoryFile, AppendAfterACutLineKeepsTheNewLineWhole)
{
    TempDir dir;
    const std::string path = dir.path + "/history.jsonl";
    const std::string first = HistoryLine(Firmware());
    const std::string last = HistoryLine(Library());
    const std::string whole = first + last;
    UploadRecord next = Firmware();
    next.timeUtc = "2025-03-02T09:00:00Z";
    next.outcome = "Upload complete.";
    next.success = true;
    const std::string nextLine = HistoryLine(next);

    for (size_t cut = first.size(); cut <= whole.size(); ++cut) {
        SCOPED_TRACE("history cut after " + std::to_string(cut) + " of " + std::to_string(whole.size()) + " bytes");
        const std::string kept = whole.substr(0, cut);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << kept;
        HistoryFile history(path);
        ASSERT_FALSE(history.Append(next).has_value());

        // Ended by one newline only where a line was cut: a history that ends whole gets no empty line.
        const bool insideALine = kept.back() != '\n';
        std::ifstream in(path, std::ios::binary);
        const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(content, kept + (insideALine ? "\n" : "") + nextLine);

        std::string error;
        const auto lines = ReadHistoryLines(path, error);
        ASSERT_TRUE(lines) << error;
        ASSERT_FALSE(lines->empty());
        EXPECT_EQ(lines->back(), WithoutLineEnd(nextLine));
        int unreadable = -1;
        const std::vector<HistoryRow> rows = NewestRows(*lines, 0, unreadable);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front().time, "2025-03-02 09:00:00"); // the new upload, newest
        EXPECT_EQ(rows.front().outcome, "Upload complete.");
        // Cut before its last byte, the library's line is no record; with only its line end lost
        // (or nothing at all) it still is one.
        const bool lastLineWhole = cut >= whole.size() - 1;
        const bool lastLineGone = cut == first.size();
        EXPECT_EQ(unreadable, lastLineWhole || lastLineGone ? 0 : 1);
        EXPECT_EQ(rows.size(), lastLineGone || !lastLineWhole ? 2u : 3u);
    }
}

TEST(HistoryFile, UnwritableHistoryIsToldOnlyOnce)
{
    TempDir dir;
    std::ofstream(dir.path + "/plain") << "not a folder";
    HistoryFile history(dir.path + "/plain/skymont/history.jsonl");
    const std::optional<std::string> first = history.Append(Firmware());
    ASSERT_TRUE(first.has_value());
    EXPECT_NE(first->find(dir.path + "/plain/skymont/history.jsonl"), std::string::npos) << *first;
    EXPECT_FALSE(history.Append(Firmware()).has_value());
    EXPECT_FALSE(history.Append(Library()).has_value());
}

TEST(HistoryFile, LivesInTheUsersStateFolder)
{
    struct Case {
        const char* first; // nullptr: unset
        const char* second;
        std::string expected;
    };
#ifdef _WIN32
    const char* const firstName = "LOCALAPPDATA";
    const char* const secondName = "USERPROFILE";
    const Case cases[] = {
        {"C:\\Users\\eng\\AppData\\Local", "C:\\Users\\eng", "C:\\Users\\eng\\AppData\\Local\\skymont\\history.jsonl"},
        {nullptr, "C:\\Users\\eng", "C:\\Users\\eng\\AppData\\Local\\skymont\\history.jsonl"},
        {nullptr, nullptr, ""},
    };
#else
    const char* const firstName = "XDG_STATE_HOME";
    const char* const secondName = "HOME";
    const Case cases[] = {
        {"/tmp/xdg", "/home/eng", "/tmp/xdg/skymont/history.jsonl"},
        {nullptr, "/home/eng", "/home/eng/.local/state/skymont/history.jsonl"},
        {"relative/state", "/home/eng", "/home/eng/.local/state/skymont/history.jsonl"}, // not absolute: ignored
    };
#endif
    EnvChange env;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        env.Set(firstName, c.first);
        env.Set(secondName, c.second);
        EXPECT_EQ(DefaultHistoryPath(), c.expected);
    }
}

// Only the history's newest part is read: whole lines from its last bytes, numbered from the
// first line read; empty lines keep their numbers; a history that is no regular file is refused.
TEST(HistoryFile, ReadsOnlyTheNewestLinesOfARegularFile)
{
    TempDir dir;
    const std::string path = dir.path + "/history.jsonl";
    std::ofstream(path, std::ios::binary) << "line one\r\n\nline three\nline four\n";
    const HistoryText whole = ReadHistory(path);
    ASSERT_EQ(whole.outcome, HistoryText::Outcome::Read);
    EXPECT_EQ(whole.skippedBytes, 0u);
    ASSERT_EQ(whole.lines.size(), 3u);
    EXPECT_EQ(whole.lines[0].number, 1);
    EXPECT_EQ(whole.lines[0].text, "line one");
    EXPECT_EQ(whole.lines[1].number, 3);
    EXPECT_EQ(whole.lines[2].number, 4);

    const HistoryText tail = ReadHistory(path, 15); // "e three\nline four\n": "line three" is cut, so left out
    ASSERT_EQ(tail.outcome, HistoryText::Outcome::Read);
    EXPECT_EQ(tail.skippedBytes, 22u);
    ASSERT_EQ(tail.lines.size(), 1u);
    EXPECT_EQ(tail.lines[0].number, 1);
    EXPECT_EQ(tail.lines[0].text, "line four");

    EXPECT_EQ(ReadHistory(dir.path + "/none.jsonl").outcome, HistoryText::Outcome::Missing);
    const HistoryText folder = ReadHistory(dir.path);
    EXPECT_EQ(folder.outcome, HistoryText::Outcome::CannotRead);
    EXPECT_EQ(folder.error, "it is not a regular file (a folder, a named pipe or a device is never read)");
}
