/*
 * Turns upload records into JSON lines and back again. HistoryLine builds one compact object per
 * record, and HistoryFile::Append adds it to the file whole through AppendWholeLine.
 * ParseHistoryLine reads a line back through FieldReader, which flags the line as damaged when any
 * field has the wrong type. ReadHistory and ReadHistoryFrom read a part of the file; HistoryOf
 * turns the read's outcome into a HistoryText, and SplitHistoryLines numbers its lines. NewestRows
 * parses those lines, sorts them newest first, trims the list and maps each record to a view row
 * through RowOf.
 */
#include "history/HistoryFile.h"

#include <vector>
#include <cjson/cJSON.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

#include "base/FileName.h"
#include "base/FileRead.h"
#include "base/FileWrite.h"
#include "base/Host.h"

namespace {

namespace fs = std::filesystem;

using JsonPtr = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// Four uppercase hex digits, zero-padded, filled from the last digit by shifting four bits per
// step, so all 16 bits are used: 0x3314 gives "3314" and 0xE0 gives "00E0".
std::string Hex4(uint16_t value)
{
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string text(4, '0');
    for (int i = 3; i >= 0; --i, value = static_cast<uint16_t>(value >> 4))
        text[static_cast<size_t>(i)] = kHex[value & 0xF];
    return text;
}

void AddText(cJSON* o, const char* name, const std::string& text)
{
    cJSON_AddStringToObject(o, name, text.c_str());
}

// A text field that may be absent: null when empty.
void AddOptionalText(cJSON* o, const char* name, const std::string& text)
{
    // Writing null for empty round-trips, because FieldReader::Text turns null back into an empty
    // string.
    if (text.empty())
        cJSON_AddNullToObject(o, name);
    else
        AddText(o, name, text);
}

// Reads a line's fields and keeps count of any that holds a value of the wrong type: a line with
// one is damaged, not a record whose other fields could be trusted. A field that is absent keeps
// its default (older lines do not have every field).
class FieldReader {
public:
    // The object is not owned; in ParseHistoryLine the parsed root outlives the reader.
    explicit FieldReader(const cJSON* o) : m_o(o) {}

    // The flag is sticky: once a field sets it, no later read clears it.
    bool Damaged() const { return m_damaged; }

    // A text; null stands for "none" where a field may be empty.
    // A list of texts; anything else in its place damages the line.
    std::vector<std::string> Texts(const char* name)
    {
        // An absent or null list gives an empty list without damage, while a non-array damages the
        // line.
        std::vector<std::string> texts;
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(m_o, name);
        if (!item || cJSON_IsNull(item))
            return texts;
        if (!cJSON_IsArray(item)) {
            m_damaged = true;
            return texts;
        }
        for (const cJSON* text = item->child; text; text = text->next) {
            // A single non-string element discards the whole list rather than returning the part
            // read so far.
            if (!cJSON_IsString(text) || !text->valuestring) {
                m_damaged = true;
                return {};
            }
            texts.emplace_back(text->valuestring);
        }
        return texts;
    }

    // Absent, null and "" all come back as an empty string and cannot be told apart.
    std::string Text(const char* name)
    {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(m_o, name);
        if (!item || cJSON_IsNull(item))
            return {};
        if (cJSON_IsString(item) && item->valuestring)
            return item->valuestring;
        m_damaged = true;
        return {};
    }

    // A whole number from 0 to `most`.
    int64_t Count(const char* name, int64_t most)
    {
        // Only an absent field is harmless; a JSON null is no number, so it becomes -1 below and
        // damages the line.
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(m_o, name);
        if (!item)
            return 0;
        // A non-number is mapped to -1 so that the one range test below rejects it.
        const double value = cJSON_IsNumber(item) ? item->valuedouble : -1;
        // Written as whole numbers; anything else (a fraction, a negative, a huge count) was not.
        if (!(value >= 0 && value <= static_cast<double>(most)) || value != static_cast<double>(static_cast<int64_t>(value))) {
            m_damaged = true;
            return 0;
        }
        return static_cast<int64_t>(value);
    }

    // A number written as text in hex digits ("3314", "E0"), at most `digits` of them.
    unsigned Hex(const char* name, size_t digits)
    {
        const std::string text = Text(name);
        if (text.empty())
            return 0;
        // The digit limit keeps the value within its cast: 4 digits fit uint16_t and 2 fit
        // uint8_t. Because the digits are checked here, strtoul cannot fail.
        if (text.size() > digits || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            m_damaged = true;
            return 0;
        }
        return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 16));
    }

    // "COMn" as n.
    int ComPort(const char* name)
    {
        const std::string text = Text(name);
        if (text.empty())
            return 0;
        // The prefix is case-sensitive and must be followed by one to three digits, so "COM" alone
        // fails and atoi reaches at most 999.
        if (text.rfind("COM", 0) != 0 || text.size() < 4 || text.size() > 6 ||
            text.find_first_not_of("0123456789", 3) != std::string::npos) {
            m_damaged = true;
            return 0;
        }
        return std::atoi(text.c_str() + 3);
    }

    bool Flag(const char* name)
    {
        // A value of any other type damages the line, and cJSON_IsTrue then yields false.
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(m_o, name);
        if (!item)
            return false;
        if (!cJSON_IsBool(item))
            m_damaged = true;
        return cJSON_IsTrue(item);
    }

private:
    const cJSON* m_o;
    bool m_damaged = false;
};

} // namespace

HistoryFile::HistoryFile(std::string path) : m_path(std::move(path))
{
    // No other output of the program may write over the history (a report or a trace named so).
    ProtectInput(m_path, "the upload history");
}

// The default path may be empty when no state folder exists; Append then reports that instead of
// writing.
HistoryFile::HistoryFile() : HistoryFile(DefaultHistoryPath()) {}

std::string DefaultHistoryPath()
{
    const std::string folder = ProgramStateFolder();
    // Without this check, an empty folder would produce the relative path "history.jsonl" in the
    // working directory.
    if (folder.empty())
        return {};
    return (fs::path(folder) / "history.jsonl").string();
}

std::optional<std::string> HistoryFile::Append(const UploadRecord& record)
{
    std::string error;
    bool written = false;
    // With no path there is nothing to write; only the error text is set.
    if (m_path.empty()) {
        error = "no folder for it was found (" + NoStateFolderReason() + ")";
    } else {
        std::error_code ec;
        const fs::path folder = fs::path(m_path).parent_path();
        // A bare file name has no parent to create, and ec stays clear.
        if (!folder.empty())
            fs::create_directories(folder, ec);
        if (ec)
            error = ec.message();
        else
            written = AppendWholeLine(m_path, HistoryLine(record), error);
    }
    // exchange returns the previous value, so only the first failure in this object's life yields
    // a message. Later failures return nullopt silently, and a success does not reset the flag.
    if (written || m_failureReported.exchange(true))
        return std::nullopt;
    return "The upload history cannot be written (" + (m_path.empty() ? std::string("no path") : m_path) +
           "): " + error + ". Uploads go on without it.";
}

std::string HistoryLine(const UploadRecord& r)
{
    JsonPtr root(cJSON_CreateObject(), cJSON_Delete);
    cJSON* o = root.get();
    AddText(o, "time", r.timeUtc);
    AddText(o, "tool", r.toolVersion);
    AddText(o, "host", r.host);
    AddText(o, "file", r.file);
    AddOptionalText(o, "sha256", r.fileSha256);
    AddOptionalText(o, "version", r.version);
    AddText(o, "family", r.family);
    AddText(o, "targetPort", r.targetPort);
    AddText(o, "target", r.target);
    AddText(o, "imageKind", r.imageKind);
    // The kind decides which fields are written, and also the key of the packet count below.
    // ParseHistoryLine must use the same rule.
    if (r.imageKind == "LIB") {
        AddText(o, "libraryVersion", r.libraryVersion);
        cJSON_AddNumberToObject(o, "pages", r.pages);
    } else {
        cJSON_AddNumberToObject(o, "imageLength", r.imageLength);
        AddText(o, "checksum", Hex4(r.checksum));
    }
    // A port of 0 is written as "COM0", which ComPort reads back as 0.
    AddText(o, "comPort", "COM" + std::to_string(r.comPort));
    AddOptionalText(o, "device", r.device);
    AddOptionalText(o, "usbSerial", r.usbSerial);
    // The result code is stored as two hex digits, e.g. 0xE0 gives "E0".
    AddText(o, "result", Hex4(r.resultCode).substr(2));
    AddText(o, "outcome", r.outcome);
    AddOptionalText(o, "portGone", r.portGone);
    cJSON_AddBoolToObject(o, "success", r.success);
    cJSON_AddNumberToObject(o, "durationMs", r.durationMs);
    cJSON_AddNumberToObject(o, r.imageKind == "LIB" ? "pagesSent" : "blocksSent", r.packetsSent);
    cJSON_AddNumberToObject(o, "retries", r.retries);
    AddOptionalText(o, "power", r.power);
    // Run fields appear only for runs, and "stopped" only when true; the reader's defaults restore
    // the rest.
    if (!r.runId.empty()) {
        AddText(o, "package", r.package);
        AddOptionalText(o, "packageSha256", r.packageSha256);
        AddText(o, "packageVersion", r.packageVersion);
        AddText(o, "runId", r.runId);
        cJSON_AddNumberToObject(o, "runStep", r.runStep);
        cJSON_AddNumberToObject(o, "runSteps", r.runSteps);
        if (!r.runPlan.empty()) {
            cJSON* processors = cJSON_AddArrayToObject(o, "runPlan");
            for (const std::string& processor : r.runPlan)
                cJSON_AddItemToArray(processors, cJSON_CreateString(processor.c_str()));
        }
        if (r.stopped)
            cJSON_AddBoolToObject(o, "stopped", true);
    }

    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(o), cJSON_free);
    // If printing returns null, "{}" is written instead; that parses back as a record with all
    // defaults, not as a damaged line.
    return std::string(text ? text.get() : "{}") + "\n";
}

bool ParseHistoryLine(const std::string& line, UploadRecord& r)
{
    // The length is passed, so the string need not be null-terminated. Invalid JSON gives a null
    // root, which the object test rejects.
    JsonPtr root(cJSON_ParseWithLength(line.data(), line.size()), cJSON_Delete);
    const cJSON* o = root.get();
    if (!cJSON_IsObject(o))
        return false;
    FieldReader f(o);
    // Capping counts at INT_MAX keeps the casts to int below in range.
    constexpr int64_t kMostInt = std::numeric_limits<int>::max();
    r.timeUtc = f.Text("time");
    r.toolVersion = f.Text("tool");
    r.host = f.Text("host");
    r.file = f.Text("file");
    r.fileSha256 = f.Text("sha256");
    r.version = f.Text("version");
    r.family = f.Text("family");
    r.targetPort = f.Text("targetPort");
    r.target = f.Text("target");
    r.imageKind = f.Text("imageKind");
    r.libraryVersion = f.Text("libraryVersion");
    r.pages = static_cast<int>(f.Count("pages", kMostInt));
    r.imageLength = static_cast<int>(f.Count("imageLength", kMostInt));
    r.checksum = static_cast<uint16_t>(f.Hex("checksum", 4));
    r.comPort = f.ComPort("comPort");
    r.device = f.Text("device");
    r.usbSerial = f.Text("usbSerial");
    r.resultCode = static_cast<uint8_t>(f.Hex("result", 2));
    r.outcome = f.Text("outcome");
    r.portGone = f.Text("portGone");
    r.success = f.Flag("success");
    r.durationMs = static_cast<uint32_t>(f.Count("durationMs", std::numeric_limits<uint32_t>::max()));
    // This depends on imageKind having been read above; reordering would make it read the wrong
    // key.
    r.packetsSent = static_cast<int>(f.Count(r.imageKind == "LIB" ? "pagesSent" : "blocksSent", kMostInt));
    r.retries = static_cast<int>(f.Count("retries", kMostInt));
    r.power = f.Text("power");
    r.package = f.Text("package");
    r.packageSha256 = f.Text("packageSha256");
    r.packageVersion = f.Text("packageVersion");
    r.runId = f.Text("runId");
    r.runStep = static_cast<int>(f.Count("runStep", kMostInt));
    r.runSteps = static_cast<int>(f.Count("runSteps", kMostInt));
    r.stopped = f.Flag("stopped");
    r.runPlan = f.Texts("runPlan");
    // Fields are assigned even on a damaged line, so the caller must discard the record when this
    // returns false.
    return !f.Damaged();
}

namespace {

// The history as a read left it: its lines, or why there are none.
HistoryText HistoryOf(const FileReadResult& read, const std::string& content, HistoryText history)
{
    switch (read.outcome) {
    case FileRead::Read:
        break;
    case FileRead::NotRegular:
        // The outcome keeps its default of CannotRead, and only the reason is set.
        history.error = "it is not a regular file (a folder, a named pipe or a device is never read)";
        return history;
    case FileRead::CannotOpen:
    case FileRead::TooLarge: // not the outcome of a part's read
        history.outcome = read.missing ? HistoryText::Outcome::Missing : HistoryText::Outcome::CannotRead;
        history.error = read.reason;
        return history;
    }
    // An empty file still counts as Read, just with no lines.
    history.outcome = HistoryText::Outcome::Read;
    SplitHistoryLines(content, history);
    return history;
}

} // namespace

HistoryText ReadHistory(const std::string& path, uint64_t limit)
{
    ProtectInput(path, "the upload history"); // a report of it must not be written over it
    HistoryText history;
    std::string content;
    const FileReadResult read = ReadInputFileTail(path, limit, content, history.skippedBytes);
    return HistoryOf(read, content, std::move(history));
}

HistoryText ReadHistoryFrom(const std::string& path, const std::function<int(std::string_view line)>& before,
                            uint64_t limit)
{
    ProtectInput(path, "the upload history"); // a report of it must not be written over it
    HistoryText history;
    std::string content;
    FileReadPart part;
    const FileReadResult read = ReadInputFileFrom(path, limit, before, content, part);
    history.skippedBytes = part.skipped;
    history.laterBytes = part.after;
    history.skippedBefore = part.skippedBefore;
    return HistoryOf(read, content, std::move(history));
}

void SplitHistoryLines(const std::string& content, HistoryText& history)
{
    int number = 0;
    for (size_t at = 0; at < content.size();) {
        size_t end = content.find('\n', at);
        if (end == std::string::npos)
            end = content.size();
        // Blank lines are counted but not kept, so the numbers match the lines of the part read:
        // "a\n\nb" gives (1, "a") and (3, "b"). A final "\n" adds no line, because the loop stops
        // when `at` reaches the end.
        ++number;
        std::string line = content.substr(at, end - at);
        // A CR before the LF is dropped, so files with Windows line ends split the same way.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            history.lines.push_back({number, std::move(line)});
        at = end + 1;
    }
}

std::optional<std::vector<std::string>> ReadHistoryLines(const std::string& path, std::string& error)
{
    // This uses the default kHistoryReadLimit, so it sees only the file's tail.
    HistoryText history = ReadHistory(path);
    if (history.outcome != HistoryText::Outcome::Read) {
        error = history.error;
        return std::nullopt;
    }
    std::vector<std::string> lines;
    lines.reserve(history.lines.size());
    for (HistoryText::Line& line : history.lines)
        lines.push_back(std::move(line.text));
    return lines;
}

HistoryRow RowOf(const UploadRecord& r)
{
    HistoryRow row;
    row.time = r.timeUtc;
    // For example, "2025-03-01T14:02:33Z" becomes "2025-03-01 14:02:33".
    std::replace(row.time.begin(), row.time.end(), 'T', ' ');
    if (!row.time.empty() && row.time.back() == 'Z')
        row.time.pop_back();
    row.file = FileNameOf(r.file);
    row.path = r.file;
    row.target = r.target;
    // Library uploads show no target port.
    if (r.imageKind != "LIB" && !r.targetPort.empty())
        row.target += (row.target.empty() ? "" : ", ") + r.targetPort + " Port";
    row.port = r.comPort > 0 ? "COM" + std::to_string(r.comPort) : std::string();
    // The texts carry Windows line ends; on one line each is one blank.
    for (size_t i = 0; i < r.outcome.size(); ++i) {
        const char c = r.outcome[i];
        // A CR directly before an LF is skipped, so CRLF becomes one blank; a lone CR or LF also
        // becomes a blank.
        if (c == '\r' && i + 1 < r.outcome.size() && r.outcome[i + 1] == '\n')
            continue;
        row.outcome += c == '\n' || c == '\r' ? ' ' : c;
    }
    // Adding 50 rounds to the nearest tenth: 12345 ms gives 123 tenths, shown as "12.3 s", and
    // 12350 ms gives "12.4 s". The uint64_t sum cannot overflow even at the uint32_t maximum.
    const uint64_t tenths = (static_cast<uint64_t>(r.durationMs) + 50) / 100; // to the nearest tenth
    row.duration = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
    row.success = r.success;
    return row;
}

std::vector<HistoryRow> NewestRows(const std::vector<std::string>& lines, size_t limit, int& unreadable)
{
    std::vector<UploadRecord> records;
    unreadable = 0;
    // Walking backwards puts later lines first, and stable_sort keeps that order among equal
    // times, so of two uploads with the same start the later line comes first.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        UploadRecord record;
        if (ParseHistoryLine(*line, record))
            records.push_back(std::move(record));
        else
            ++unreadable;
    }
    // This is a plain string comparison, so it orders by time only while every timeUtc has the
    // same fixed-width form.
    std::stable_sort(records.begin(), records.end(),
                     [](const UploadRecord& a, const UploadRecord& b) { return a.timeUtc > b.timeUtc; });
    // A limit of 0 keeps every record.
    if (limit > 0 && records.size() > limit)
        records.resize(limit);
    std::vector<HistoryRow> rows;
    rows.reserve(records.size());
    for (const UploadRecord& r : records)
        rows.push_back(RowOf(r));
    return rows;
}
