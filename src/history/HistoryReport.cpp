#include "history/HistoryReport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "base/FileName.h"

namespace {

// ---- time ----------------------------------------------------------------------------------

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool Digits(const std::string& text, size_t at, size_t count, int& value)
{
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool ValidDate(int y, int m, int d)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1970 || m < 1 || m > 12 || d < 1)
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// "YYYY-MM-DDTHH:MM:SSZ" as seconds since 1970 (UTC).
bool ParseUtc(const std::string& text, int64_t& seconds)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return false;
    if (!Digits(text, 0, 4, y) || !Digits(text, 5, 2, mo) || !Digits(text, 8, 2, d) || !Digits(text, 11, 2, h) ||
        !Digits(text, 14, 2, mi) || !Digits(text, 17, 2, s))
        return false;
    if (!ValidDate(y, mo, d) || h > 23 || mi > 59 || s > 60)
        return false;
    seconds = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

bool ToLocal(int64_t seconds, std::tm& local)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
#ifdef _WIN32
    return localtime_s(&local, &t) == 0;
#else
    return localtime_r(&t, &local) != nullptr;
#endif
}

std::string FormatTm(const std::tm& tm, const char* format)
{
    char text[64];
    const size_t n = std::strftime(text, sizeof text, format, &tm);
    return std::string(text, n);
}

// The local date and time of an upload's start: "2025-03-01" and "15:02:33".
bool LocalParts(const std::string& timeUtc, std::string& date, std::string& time)
{
    int64_t seconds = 0;
    std::tm local{};
    if (!ParseUtc(timeUtc, seconds) || !ToLocal(seconds, local))
        return false;
    date = FormatTm(local, "%Y-%m-%d");
    time = FormatTm(local, "%H:%M:%S");
    return true;
}

// The local zone's offset from UTC at `utcSeconds`, "UTC+01:00", worked out from the local time
// itself (strftime's %z is not the offset on every system).
std::string ZoneOffsetText(int64_t utcSeconds, const std::tm& local)
{
    const int64_t localSeconds = DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                               static_cast<unsigned>(local.tm_mday)) * 86400 +
                                 local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    const int64_t offset = (localSeconds - utcSeconds) / 60;
    const int64_t minutes = offset < 0 ? -offset : offset;
    char zone[16];
    std::snprintf(zone, sizeof zone, "UTC%c%02d:%02d", offset < 0 ? '-' : '+', static_cast<int>(minutes / 60),
                  static_cast<int>(minutes % 60));
    return zone;
}

std::string LocalDateOf(const std::string& timeUtc)
{
    std::string date, time;
    return LocalParts(timeUtc, date, time) ? date : std::string();
}

std::string Hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFFu);
    return text;
}

std::string Hex2(unsigned value)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

std::string Seconds(uint32_t ms)
{
    const uint64_t tenths = (static_cast<uint64_t>(ms) + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

bool IsLibrary(const UploadRecord& r) { return r.imageKind == "LIB"; }

// "\u001B": a character as its JSON escape.
std::string Hex4Escape(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04X", value & 0xFFFFu);
    return text;
}

// ---- text ----------------------------------------------------------------------------------

// Appends the code point as UTF-8.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Calls each(code point) for the text's characters; a byte that starts no valid UTF-8 sequence
// (a name from a disk of another code page) becomes U+FFFD.
template <typename Each>
void ForEachCodePoint(const std::string& text, Each each)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        uint32_t cp = 0xFFFD;
        size_t length = 1;
        size_t need = 0;
        uint32_t min = 0;
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            need = 1, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3, cp = c & 0x07, min = 0x10000;
        }
        if (need > 0) {
            bool ok = true;
            for (size_t k = 1; ok && k <= need; ++k)
                ok = i + k < n && (s[i + k] & 0xC0) == 0x80;
            if (ok) {
                for (size_t k = 1; k <= need; ++k)
                    cp = (cp << 6) | (s[i + k] & 0x3F);
                ok = cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
            }
            if (ok)
                length = need + 1;
            else
                cp = 0xFFFD;
        }
        each(cp);
        i += length;
    }
}

// The text as valid UTF-8.
std::string ValidUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    ForEachCodePoint(text, [&out](uint32_t cp) { AppendUtf8(out, cp); });
    return out;
}

// The text for HTML and XML alike, for an element's content or (attribute) an attribute's value
// in double quotes. Markup characters become references; a carriage return, and in an attribute a
// line feed and a tab, become character references so that a parser gives them back as they were;
// other control characters, which XML does not allow at all, are shown as their control pictures.
std::string Escaped(const std::string& text, bool attribute = false)
{
    std::string out;
    out.reserve(text.size() + 16);
    ForEachCodePoint(text, [&](uint32_t cp) {
        switch (cp) {
        case '&': out += "&amp;"; return;
        case '<': out += "&lt;"; return;
        case '>': out += "&gt;"; return;
        case '"': out += "&quot;"; return;
        case '\'': out += "&#39;"; return;
        case '\r': out += "&#13;"; return;
        case '\n': out += attribute ? "&#10;" : "\n"; return;
        case '\t': out += attribute ? "&#9;" : "\t"; return;
        default: break;
        }
        if (cp < 0x20)
            AppendUtf8(out, 0x2400 + cp);
        else if (cp == 0x7F)
            AppendUtf8(out, 0x2421);
        else if (cp == 0xFFFE || cp == 0xFFFF)
            AppendUtf8(out, 0xFFFD);
        else
            AppendUtf8(out, cp);
    });
    return out;
}

} // namespace

std::string TerminalText(const std::string& text, LineEnds lineEnds)
{
    std::string out;
    out.reserve(text.size());
    // With the line ends kept, a carriage return waits for what follows it: a line feed makes it
    // a line end; anything else would let the rest of a line write over what came before it.
    bool carriageReturn = false;
    ForEachCodePoint(text, [&](uint32_t cp) {
        if (lineEnds == LineEnds::Kept) {
            if (carriageReturn)
                out += cp == '\n' ? "\r" : "\\x0D";
            carriageReturn = cp == '\r';
            if (cp == '\r')
                return;
            if (cp == '\n') {
                out += '\n';
                return;
            }
        }
        char escape[16]; // "\\u009B" and its end, with room the compiler can see
        if (cp < 0x20 || cp == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(cp));
            out += escape;
        } else if (cp >= 0x80 && cp < 0xA0) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(cp));
            out += escape;
        } else {
            AppendUtf8(out, cp);
        }
    });
    if (carriageReturn)
        out += "\\x0D";
    return out;
}

std::string JsonForTerminal(const std::string& json)
{
    std::string out;
    out.reserve(json.size());
    for (size_t i = 0; i < json.size(); ++i) {
        const auto byte = static_cast<unsigned char>(json[i]);
        const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0u;
        if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F) {
            out += Hex4Escape(byte);
        } else if (byte == 0xC2 && next >= 0x80 && next < 0xA0) {
            out += Hex4Escape(next);
            ++i;
        } else {
            out += json[i];
        }
    }
    return out;
}

namespace {

std::string Attr(const std::string& text) { return Escaped(text, true); }

// <span class="name">text</span>, escaped.
std::string Span(const char* name, const std::string& text)
{
    return std::string("<span class=\"") + name + "\">" + Escaped(text) + "</span>";
}

// ---- CSV -----------------------------------------------------------------------------------

// One field: quoted when it holds a quote, a comma or a line break (and then its quotes doubled),
// as RFC 4180 has it; valid UTF-8 either way. A text that a spreadsheet would take for a formula
// (it begins with "=", "+", "-" or "@", or a tab or carriage return before one) gets an apostrophe
// in front, which spreadsheets read as "this is text": a file named "=HYPERLINK(...)" stays a name.
std::string CsvField(const std::string& text)
{
    std::string valid = ValidUtf8(text);
    if (!valid.empty() && std::string_view("=+-@\t\r").find(valid.front()) != std::string_view::npos)
        valid.insert(valid.begin(), '\'');
    if (valid.find_first_of("\",\r\n") == std::string::npos && (valid.empty() || (valid.front() != ' ' && valid.back() != ' ')))
        return valid;
    std::string out = "\"";
    for (const char c : valid) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

constexpr const char* kCsvColumns[] = {"line",      "time",       "tool",     "host",           "file",
                                   "sha256",    "version",    "family",   "targetPort",     "target",
                                   "imageKind", "imageLength", "checksum", "libraryVersion", "pages",
                                   "comPort",   "device",     "usbSerial", "result",        "outcome",
                                   "portGone",  "success",    "durationMs", "blocksSent",   "pagesSent",
                                   "retries",   "problem",
                                   // A package run's, on each of its lines (empty on a single file's).
                                   "package", "packageSha256", "packageVersion", "runId", "runStep", "runSteps"};
constexpr size_t kProblemColumn = 26;

// ---- HTML ----------------------------------------------------------------------------------

const char* const kStyle = R"(
body { font-family: "Segoe UI", "DejaVu Sans", Arial, sans-serif; font-size: 10pt; color: #1a1a1a; margin: 16px; }
h1 { font-size: 15pt; margin: 0 0 6px 0; }
h2 { font-size: 11.5pt; margin: 18px 0 4px 0; }
table.about { border-collapse: collapse; margin-bottom: 8px; }
table.about th { text-align: left; font-weight: normal; color: #555555; padding: 1px 14px 1px 0; }
table.about td { padding: 1px 0; }
table.uploads { border-collapse: collapse; width: 100%; }
table.uploads th { text-align: left; font-size: 9pt; color: #555555; border-bottom: 1px solid #888888; padding: 3px 6px; }
table.uploads td { vertical-align: top; border-bottom: 1px solid #d0d0d0; padding: 4px 6px; }
td.when { white-space: nowrap; }
table.uploads tr.dayhead th { display: none; font-size: 10pt; color: #1a1a1a; border-bottom: none; padding: 0 0 2px 0; }
tr.failed td { background-color: #fff1f1; }
tr.stopped td { background-color: #fff8e6; }
tr.package td { font-weight: bold; border-top: 2px solid #555; }
ol.runplan { font-weight: normal; margin: 2px 0 0 0; padding-left: 2em; }
.outside { font-weight: normal; color: #555555; }
.runplan .failed .state { color: #b00000; font-weight: bold; }
.runplan .stopped .state { color: #8a5a00; font-weight: bold; }
tr.package { break-after: avoid; page-break-after: avoid; }
.small { font-size: 8.5pt; color: #555555; }
.name { font-weight: bold; overflow-wrap: anywhere; word-break: break-all; }
.nofile { font-weight: normal; font-style: italic; color: #555555; }
.sha256 { font-family: "DejaVu Sans Mono", Consolas, monospace; font-size: 8.5pt; color: #555555;
          display: inline-block; max-width: 12ch; overflow: hidden; text-overflow: ellipsis;
          white-space: nowrap; vertical-align: bottom; }
.text { white-space: pre-line; overflow-wrap: anywhere; word-break: break-word; }
.verdict { font-weight: bold; white-space: nowrap; }
.failed .verdict { text-transform: uppercase; }
.plain { overflow-wrap: anywhere; }
.lamp { font-size: 12pt; }
.ok .lamp { color: #00b8c8; }
.failed .lamp { color: #e02020; }
.stopped .lamp { color: #c08000; }
.portGone { color: #b00000; font-weight: bold; overflow-wrap: anywhere; }
.unreadable { color: #b00000; }
table.fill { border-collapse: collapse; margin: 6px 0 10px 0; }
table.fill th { text-align: left; font-weight: normal; padding: 8px 14px 2px 0; white-space: nowrap; }
table.fill td { border-bottom: 1px solid #1a1a1a; width: 26em; padding: 8px 0 2px 0; }
section.sign { margin-top: 24px; break-inside: avoid; page-break-inside: avoid; }
table.sign { border-collapse: collapse; width: 100%; }
table.sign td { width: 50%; padding: 34px 24px 0 0; vertical-align: top; }
table.sign .line { border-top: 1px solid #1a1a1a; padding-top: 3px; }
p.footer { margin-top: 18px; border-top: 1px solid #d0d0d0; padding-top: 3px; overflow-wrap: anywhere; }
@media print {
  body { margin: 0; font-size: 9pt; }
  .sha256 { display: inline; max-width: none; overflow: visible; white-space: normal; word-break: break-all; }
  tr { page-break-inside: avoid; break-inside: avoid; }
  thead { display: table-header-group; }
  section.day + section.day { page-break-before: always; break-before: page; }
  section.day h2 { display: none; }
  table.uploads tr.dayhead th { display: table-cell; }
  tr.failed td { background-color: transparent; }
}
)";

// The text as a CSS string's content: anything but plain letters, digits and a few signs as a
// CSS escape, so that neither the style sheet nor the XML around it can be broken out of.
std::string CssText(const std::string& text)
{
    std::string out;
    ForEachCodePoint(text, [&out](uint32_t cp) {
        const bool plain = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
                           cp == ' ' || cp == ':' || cp == '-' || cp == '+' || cp == '.' || cp == ',' || cp == '(' ||
                           cp == ')';
        if (plain) {
            out += static_cast<char>(cp);
        } else {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\%X ", static_cast<unsigned>(cp < 0x20 || cp == 0x7F ? 0xFFFD : cp));
            out += escape;
        }
    });
    return out;
}

// The printed page: A4 across by default, the report's time at the foot on the left and "page 2
// of 4" on the right (in the page's margin boxes, which browsers that print by them fill in).
std::string PageStyle(const std::string& madeAt)
{
    return "@page { size: A4 landscape; margin: 12mm 12mm 14mm 12mm;\n"
           "  @bottom-left { content: \"Skymont upload report, made " + CssText(madeAt) +
           "\"; font-size: 7.5pt; color: #555555; }\n"
           "  @bottom-right { content: \"page \" counter(page) \" of \" counter(pages); font-size: 7.5pt; color: #555555; }\n"
           "}\n";
}

void AddAbout(std::string& html, const char* label, const std::string& value, const char* id)
{
    html += std::string("<tr><th>") + label + "</th><td id=\"" + id + "\">" + Escaped(value) + "</td></tr>\n";
}

// The outcome in words a customer reads without the tool's codes, from what the record shows
// for certain: whether it was written, whether the line to the ACU went, whether anything was sent.
std::string PlainOutcome(const UploadRecord& r)
{
    if (r.success)
        return IsLibrary(r) ? "The new satellite library was written into the control unit."
                            : "The new firmware was written into the control unit.";
    if (r.stopped)
        return "Not written: the engineer stopped the run before this processor was written.";
    if (!r.portGone.empty())
        return "Not written: the connection to the control unit was lost during the upload.";
    if (r.packetsSent == 0)
        return "Not written: the upload stopped before anything was sent to the control unit.";
    return "Not written: the control unit did not take the upload whole; it has to be repeated.";
}

void AddUploadRow(std::string& html, const HistoryEntry& entry)
{
    const UploadRecord& r = entry.record;
    std::string date, localTime;
    LocalParts(r.timeUtc, date, localTime);
    const std::string utcTime = r.timeUtc.size() >= 19 ? r.timeUtc.substr(11, 8) : r.timeUtc;
    const char* state = r.success ? "ok" : r.stopped ? "stopped" : "failed";
    html += std::string("<tr class=\"upload ") + state + "\" id=\"line-" +
            std::to_string(entry.line) + "\" data-line=\"" + std::to_string(entry.line) + "\" data-utc=\"" +
            Attr(r.timeUtc) + "\">\n";
    // When: local time, and UTC under it.
    html += "<td class=\"when\">" + Span("local", localTime) + "<br/><span class=\"small\">" + Span("utc", utcTime) +
            " UTC</span></td>\n";
    // What: family, target processor and the ACU port it is reached through.
    html += "<td>" + Span("family", r.family) + "<br/>" + Span("target", r.target);
    if (!IsLibrary(r) && !r.targetPort.empty())
        html += ", " + Span("targetPort", r.targetPort) + " Port";
    html += "</td>\n";
    // The file: its name (the whole path in the title), version and SHA-256.
    html += "<td>";
    if (r.file.empty())
        html += "<span class=\"name nofile\" title=\"\">(no file)</span>";
    else
        html += "<span class=\"name\" title=\"" + Attr(r.file) + "\">" + Escaped(FileNameOf(r.file)) + "</span>";
    if (!r.version.empty())
        html += "<br/>version " + Span("version", r.version);
    if (!r.fileSha256.empty())
        html += "<br/><span class=\"small\">SHA-256 </span><span class=\"sha256\" title=\"" + Attr(r.fileSha256) +
                "\">" + Escaped(r.fileSha256) + "</span>";
    html += "</td>\n";
    // The image: kind, length and checksum, or library version and pages.
    html += "<td>" + Span("imageKind", r.imageKind) + "<br/>";
    if (IsLibrary(r))
        html += "library " + Span("libraryVersion", r.libraryVersion) + ", " + Span("pages", std::to_string(r.pages)) +
                " pages";
    else
        html += Span("imageLength", std::to_string(r.imageLength)) + " bytes, sum " + Span("checksum", Hex4(r.checksum)) +
                "h";
    html += "</td>\n";
    // The line: COM port and the USB adapter's serial number.
    html += "<td>" + Span("comPort", r.comPort > 0 ? "COM" + std::to_string(r.comPort) : std::string());
    if (!r.usbSerial.empty())
        html += "<br/><span class=\"small\">adapter " + Span("usbSerial", r.usbSerial) + "</span>";
    html += "</td>\n";
    // The outcome: a mark and a word that print tells apart without colour, the outcome in plain
    // words, then the tool's own text with its lamp and result code, and the port-gone line when
    // the port went away.
    html += std::string("<td><span class=\"verdict\">") +
            (r.success ? "&#x2713; Written" : r.stopped ? "&#x25A0; Stopped" : "&#x2717; Failed") +
            "</span> " + Span("plain", PlainOutcome(r)) + "<br/>";
    // The cause, when the port went away, before the result's own text.
    if (!r.portGone.empty())
        html += Span("portGone", r.portGone) + "<br/>";
    html += "<span class=\"lamp\" title=\"" + std::string(r.success ? "cyan lamp" : "red lamp") + "\">&#x25CF;</span> " +
            Span("text", r.outcome) + " <span class=\"small\">(" + Span("result", Hex2(r.resultCode)) + ")</span>";
    html += "</td>\n";
    // How long it took and what had to be sent again.
    const char* unit = IsLibrary(r) ? "pages" : "blocks";
    html += "<td>" + Span("duration", Seconds(r.durationMs)) + "<br/><span class=\"small\">" +
            Span("sent", std::to_string(r.packetsSent)) + " " + unit + ", " + Span("resent", std::to_string(r.retries)) +
            " resent</span></td>\n";
    html += "</tr>\n";
}

// "L80_240131.fwp, package version 3 of 2024-01-31: 2 of 3 processors written", escaped.
std::string PackageRunText(const UploadRecord& r, int written)
{
    return "<span class=\"package\" title=\"" + Attr(r.package) + "\">" + Escaped(FileNameOf(r.package)) +
           "</span>, package version " + Span("packageVersion", r.packageVersion) + ": " +
           Span("packageWritten", std::to_string(written)) + " of " + Span("packageSteps", std::to_string(r.runSteps)) +
           " processor" + (r.runSteps == 1 ? "" : "s") + " written";
}

// A package run's block: how many of its processors it wrote (counted over all its lines), how
// many of its lines lie outside the report's uploads, and each processor of the run with what
// became of it: written, failed (with the outcome), stopped, or not attempted.
std::string PackageRunBlock(const UploadRecord& first, const std::vector<const UploadRecord*>& lines, int shown)
{
    int written = 0;
    const std::vector<std::string>* processors = nullptr;
    for (const UploadRecord* line : lines) {
        written += line->success ? 1 : 0;
        if (!processors && !line->runPlan.empty())
            processors = &line->runPlan;
    }
    std::string html = PackageRunText(first, written);
    const int outside = static_cast<int>(lines.size()) - shown;
    if (outside > 0)
        html += ", <span class=\"outside\">" + std::to_string(outside) + " of its lines " +
                (outside == 1 ? "is" : "are") + " outside this period</span>";
    html += "<ol class=\"runplan\">";
    for (int step = 1; step <= first.runSteps; ++step) {
        const UploadRecord* line = nullptr;
        for (const UploadRecord* candidate : lines)
            if (candidate->runStep == step)
                line = candidate;
        const std::string name = processors && static_cast<size_t>(step) <= processors->size()
                                     ? (*processors)[static_cast<size_t>(step) - 1]
                                     : line ? line->targetPort + " Port " + line->target : "processor " + std::to_string(step);
        std::string state = "notattempted", word = "not attempted";
        if (line && line->success) {
            state = "written";
            word = "written" + (line->version.empty() ? std::string() : ", version " + line->version);
        } else if (line && line->stopped) {
            state = "stopped";
            word = "stopped";
        } else if (line) {
            state = "failed";
            word = "failed: " + line->outcome;
        }
        html += "<li class=\"" + state + "\">" + Escaped(name) + ": <span class=\"state\">" + Escaped(word) +
                "</span></li>";
    }
    html += "</ol>";
    return html;
}

const char* kUploadHeads = "<tr><th>Time</th><th>Target</th><th>File</th><th>Image</th><th>Port</th>"
                           "<th>Outcome</th><th>Duration</th></tr>\n";

} // namespace

std::vector<HistoryEntry> HistoryEntries(const HistoryText& history)
{
    std::vector<HistoryEntry> entries;
    entries.reserve(history.lines.size());
    for (const HistoryText::Line& line : history.lines) {
        HistoryEntry entry;
        entry.line = line.number;
        int64_t ignored = 0;
        entry.readable = ParseHistoryLine(line.text, entry.record) && ParseUtc(entry.record.timeUtc, ignored);
        if (!entry.readable)
            entry.record = UploadRecord{};
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool IsReportDate(const std::string& text)
{
    int y = 0, m = 0, d = 0;
    return text.size() == 10 && text[4] == '-' && text[7] == '-' && Digits(text, 0, 4, y) && Digits(text, 5, 2, m) &&
           Digits(text, 8, 2, d) && ValidDate(y, m, d);
}

std::vector<HistoryEntry> SelectUploads(const std::vector<HistoryEntry>& entries, const ReportSelection& selection)
{
    std::vector<HistoryEntry> chosen;
    for (const HistoryEntry& entry : entries) {
        if (!entry.readable)
            continue;
        const std::string date = LocalDateOf(entry.record.timeUtc);
        if (!selection.since.empty() && date < selection.since)
            continue;
        if (!selection.until.empty() && date > selection.until)
            continue;
        chosen.push_back(entry);
    }
    // The times have one form, so their texts sort as the times do.
    std::stable_sort(chosen.begin(), chosen.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
        return a.record.timeUtc < b.record.timeUtc;
    });
    if (selection.last > 0 && chosen.size() > static_cast<size_t>(selection.last))
        chosen.erase(chosen.begin(), chosen.end() - selection.last);
    return chosen;
}

HistoryText ReadHistoryFor(const std::string& path, const ReportSelection& selection, uint64_t limit)
{
    int64_t since = 0;
    if (selection.since.empty() || !ParseUtc(selection.since + "T00:00:00Z", since))
        return ReadHistory(path, limit);
    // The day begins up to 14 hours before or after its UTC midnight, and a line is appended when
    // its upload ends, a little after the line before it may have started: two days' margin takes
    // in every line of the period.
    const int64_t from = since - 2 * 86400;
    return ReadHistoryFrom(
        path,
        [from](std::string_view line) {
            constexpr std::string_view kKey = "\"time\":\"";
            const size_t at = line.find(kKey);
            int64_t seconds = 0;
            if (at == std::string_view::npos || !ParseUtc(std::string(line.substr(at + kKey.size(), 20)), seconds))
                return -1;
            return seconds < from ? 1 : 0;
        },
        limit);
}

PeriodUnread UnreadPeriod(const ReportSelection& selection, const HistoryText& history,
                          const std::vector<HistoryEntry>& entries)
{
    PeriodUnread unread;
    std::string first, last; // of the uploads read, by their start
    for (const HistoryEntry& entry : entries) {
        if (!entry.readable)
            continue;
        if (first.empty() || entry.record.timeUtc < first)
            first = entry.record.timeUtc;
        if (last.empty() || entry.record.timeUtc > last)
            last = entry.record.timeUtc;
    }
    const std::string firstDay = LocalDateOf(first);
    const std::string lastDay = LocalDateOf(last);
    // Older uploads were left out, not known to lie before the period, and the period reaches back
    // to them (a period with no first day is told by the note on the part skipped).
    if (history.skippedBytes > 0 && !history.skippedBefore && !selection.since.empty() &&
        (firstDay.empty() || selection.since <= firstDay)) {
        unread.whole = firstDay.empty() || (!selection.until.empty() && selection.until < firstDay);
        unread.text = "The period was not " + std::string(unread.whole ? "read" : "read whole") +
                      ": it reaches back before the part of the upload history that was read" +
                      (firstDay.empty() ? std::string() : " (from " + firstDay + ")") +
                      "; the uploads before it are not in this report.";
    }
    // Newer uploads did not fit into what is read at once and the period goes on after them.
    if (history.laterBytes > 0 && (selection.until.empty() || lastDay.empty() || selection.until >= lastDay)) {
        unread.whole = unread.whole || lastDay.empty();
        unread.text += std::string(unread.text.empty() ? "" : " ") +
                       "The period was not read whole: the part of the upload history read for it ends" +
                       (lastDay.empty() ? std::string() : " on " + lastDay) + ", and " +
                       std::to_string(history.laterBytes) +
                       " bytes of newer uploads after it were not read. Choose a shorter period for the rest.";
    }
    return unread;
}

std::vector<int> UnreadableLines(const std::vector<HistoryEntry>& entries)
{
    std::vector<int> lines;
    for (const HistoryEntry& entry : entries)
        if (!entry.readable)
            lines.push_back(entry.line);
    return lines;
}

std::string LocalTimeOf(const std::string& timeUtc)
{
    std::string date, time;
    return LocalParts(timeUtc, date, time) ? date + " " + time : std::string();
}

bool LocalMinuteAndZone(const std::string& timeUtc, std::string& minute, std::string& zone)
{
    int64_t seconds = 0;
    std::tm local{};
    if (!ParseUtc(timeUtc, seconds) || !ToLocal(seconds, local))
        return false;
    minute = FormatTm(local, "%Y-%m-%d %H:%M");
    zone = ZoneOffsetText(seconds, local);
    return true;
}

std::string ReportPeriod(const ReportSelection& selection, const std::vector<HistoryEntry>& uploads, bool read)
{
    std::string period;
    if (!selection.since.empty() && selection.since == selection.until)
        period = selection.since;
    else if (!selection.since.empty() && !selection.until.empty())
        period = selection.since + " to " + selection.until;
    else if (!selection.since.empty())
        period = "from " + selection.since;
    else if (!selection.until.empty())
        period = "until " + selection.until;
    else if (!uploads.empty()) {
        const std::string first = LocalDateOf(uploads.front().record.timeUtc);
        const std::string last = LocalDateOf(uploads.back().record.timeUtc);
        period = first == last ? first : first + " to " + last;
    }
    if (selection.last > 0)
        period += (period.empty() ? "" : ", ") + std::string("the last ") +
                  (selection.last == 1 ? "upload" : std::to_string(selection.last) + " uploads");
    if (uploads.empty())
        period += (period.empty() ? "" : ": ") + std::string(read ? "no uploads" : "not read");
    return period;
}

std::string ReportHtml(const ReportHeader& header, const std::vector<HistoryEntry>& uploads,
                       const std::vector<int>& unreadable, const std::vector<HistoryEntry>& read)
{
    // A package run stopped by the engineer is neither written nor failed: it is counted apart.
    size_t written = 0, stopped = 0;
    for (const HistoryEntry& entry : uploads) {
        written += entry.record.success ? 1 : 0;
        stopped += !entry.record.success && entry.record.stopped ? 1 : 0;
    }
    const size_t failed = uploads.size() - written - stopped;

    const std::string madeAt = header.madeAt.empty() ? ReportMadeAt(std::time(nullptr)) : header.madeAt;
    std::string html;
    html.reserve(4096 + uploads.size() * 2048);
    html += "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
            "<meta charset=\"utf-8\"/>\n<title>Skymont upload report</title>\n<style>";
    html += kStyle;
    html += PageStyle(madeAt);
    html += "</style>\n</head>\n<body>\n<h1>Firmware and library uploads</h1>\n<table class=\"about\">\n";
    AddAbout(html, "Report made", madeAt, "made");
    AddAbout(html, "Computer", header.computer, "computer");
    AddAbout(html, "Tool", "Skymont " + header.toolVersion, "tool");
    AddAbout(html, "Period", header.period, "period");
    html += "<tr><th>Uploads</th><td id=\"counts\"><span id=\"total\">" + std::to_string(uploads.size()) +
            "</span>: <span id=\"written\">" + std::to_string(written) + "</span> written, <span id=\"failed\">" +
            std::to_string(failed) + "</span> failed" +
            (stopped > 0 ? ", <span id=\"stopped\">" + std::to_string(stopped) + "</span> stopped" : std::string()) +
            "</td></tr>\n";
    html += "</table>\n";
    // The installation the visit was for, filled in by hand on the printed page.
    html += "<table class=\"fill\" id=\"installation\">\n"
            "<tr><th>Vessel or site</th><td></td></tr>\n"
            "<tr><th>ACU serial number</th><td></td></tr>\n"
            "<tr><th>Work order</th><td></td></tr>\n"
            "</table>\n";
    if (header.skippedBytes > 0 && header.readFromPeriod)
        html += "<p class=\"small\" id=\"skipped\">The upload history was read from a little before the period's first day: "
                "its first " + std::to_string(header.skippedBytes) +
                " bytes, with older uploads, were left out. Line numbers count from the first line read.</p>\n";
    else if (header.skippedBytes > 0)
        html += "<p class=\"unreadable\" id=\"skipped\">Only the newest part of the upload history was read: its first " +
                std::to_string(header.skippedBytes) +
                " bytes, with the oldest uploads, were left out. Line numbers count from the first line read.</p>\n";
    if (!unreadable.empty()) {
        html += "<p class=\"unreadable\" id=\"unreadable\">";
        html += unreadable.size() == 1 ? "This line of the upload history could not be read and is not in the report: line "
                                       : "These lines of the upload history could not be read and are not in the report: lines ";
        for (size_t i = 0; i < unreadable.size(); ++i)
            html += (i > 0 ? ", " : "") + std::string("<span class=\"line\">") + std::to_string(unreadable[i]) + "</span>";
        html += ".</p>\n";
    }
    if (!header.periodUnread.empty())
        html += "<p class=\"unreadable\" id=\"periodUnread\">" + Escaped(header.periodUnread) + "</p>\n";
    else if (uploads.empty())
        html += "<p id=\"none\">No uploads in this period.</p>\n";
    // A package run's processors are listed under one line that names the package and how many of
    // its processors the run wrote.
    std::map<std::string, std::vector<const UploadRecord*>> runLines;
    std::map<std::string, int> runShown;
    for (const HistoryEntry& entry : read.empty() ? uploads : read)
        if (entry.readable && !entry.record.runId.empty())
            runLines[entry.record.runId].push_back(&entry.record);
    for (const HistoryEntry& entry : uploads)
        if (!entry.record.runId.empty())
            ++runShown[entry.record.runId];
    std::set<std::string> runsShown;
    // One section per local day, so that a printed report starts each day on a page of its own.
    // The day's heading is also the first row of the table's head, which print repeats on every
    // page the day continues on (and shows in place of the heading).
    for (size_t i = 0; i < uploads.size();) {
        const std::string day = LocalDateOf(uploads[i].record.timeUtc);
        html += "<section class=\"day\">\n<h2>" + Escaped(day) + "</h2>\n<table class=\"uploads\">\n";
        html += "<thead>\n<tr class=\"dayhead\"><th colspan=\"7\">" + Escaped(day) + "</th></tr>\n";
        html += kUploadHeads;
        html += "</thead>\n<tbody>\n";
        for (; i < uploads.size() && LocalDateOf(uploads[i].record.timeUtc) == day; ++i) {
            const UploadRecord& r = uploads[i].record;
            if (!r.runId.empty() && runsShown.insert(r.runId).second)
                html += "<tr class=\"package\" data-run=\"" + Attr(r.runId) + "\"><td colspan=\"7\">" +
                        PackageRunBlock(r, runLines[r.runId], runShown[r.runId]) + "</td></tr>\n";
            AddUploadRow(html, uploads[i]);
        }
        html += "</tbody>\n</table>\n</section>\n";
    }
    // Signed on paper by the engineer and the customer.
    html += "<section class=\"sign\" id=\"signatures\">\n<table class=\"sign\">\n<tr>"
            "<td><div class=\"line\">Engineer: name, signature, date</div></td>"
            "<td><div class=\"line\">Customer: name, signature, date</div></td>"
            "</tr>\n</table>\n</section>\n";
    // Where the report came from, for support: small, at the end.
    html += "<p class=\"footer small\" id=\"footer\">Made by the user <span id=\"user\">" + Escaped(header.user) +
            "</span> from the upload history <span id=\"history\">" + Escaped(header.history) + "</span>.</p>\n";
    html += "</body>\n</html>\n";
    return html;
}

std::string ReportCsv(const std::vector<HistoryEntry>& uploads, const std::vector<int>& unreadable,
                      const std::string& periodUnread)
{
    std::string csv = "\xEF\xBB\xBF"; // UTF-8, as a spreadsheet should open it
    const size_t columns = sizeof kCsvColumns / sizeof kCsvColumns[0];
    static_assert(std::string_view(kCsvColumns[kProblemColumn]) == "problem");
    auto row = [&csv](const std::vector<std::string>& fields) {
        for (size_t c = 0; c < fields.size(); ++c)
            csv += (c > 0 ? "," : "") + CsvField(fields[c]);
        csv += "\r\n";
    };
    // An export that lacks part of its period says so before anything else, where whoever opens
    // it cannot miss it.
    if (!periodUnread.empty()) {
        std::vector<std::string> fields(columns);
        fields.front() = periodUnread;
        row(fields);
    }
    for (size_t c = 0; c < columns; ++c)
        csv += (c > 0 ? "," : "") + std::string(kCsvColumns[c]);
    csv += "\r\n";
    for (const HistoryEntry& entry : uploads) {
        const UploadRecord& r = entry.record;
        const bool library = IsLibrary(r);
        row({std::to_string(entry.line), r.timeUtc, r.toolVersion, r.host, r.file, r.fileSha256, r.version, r.family,
             r.targetPort, r.target, r.imageKind, library ? "" : std::to_string(r.imageLength),
             library ? "" : Hex4(r.checksum), library ? r.libraryVersion : "", library ? std::to_string(r.pages) : "",
             r.comPort > 0 ? "COM" + std::to_string(r.comPort) : "", r.device, r.usbSerial, Hex2(r.resultCode),
             r.outcome, r.portGone, r.success ? "true" : "false", std::to_string(r.durationMs),
             library ? "" : std::to_string(r.packetsSent), library ? std::to_string(r.packetsSent) : "",
             std::to_string(r.retries), "", r.package, r.packageSha256, r.packageVersion, r.runId,
             r.runId.empty() ? "" : std::to_string(r.runStep), r.runId.empty() ? "" : std::to_string(r.runSteps)});
    }
    for (const int line : unreadable) {
        std::vector<std::string> fields(columns);
        fields.front() = std::to_string(line);
        fields[kProblemColumn] = "this line of the upload history could not be read";
        row(fields);
    }
    return csv;
}

std::string ReportMadeAt(std::time_t now)
{
    std::tm local{};
    if (!ToLocal(static_cast<int64_t>(now), local))
        return {};
    const std::string zone = ZoneOffsetText(static_cast<int64_t>(now), local);
    std::string text = FormatTm(local, "%Y-%m-%d %H:%M:%S");
#ifndef _WIN32
    const std::string name = FormatTm(local, "%Z"); // "CET"; Windows gives long names, left out
    if (!name.empty() && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ+-0123456789") == std::string::npos)
        text += " " + name;
#endif
    return text + " (" + zone + ")";
}

std::string SuggestedReportName(const std::vector<HistoryEntry>& uploads, const std::string& extension)
{
    std::string date;
    if (!uploads.empty())
        date = LocalDateOf(uploads.back().record.timeUtc);
    if (date.empty()) {
        std::tm local{};
        if (ToLocal(static_cast<int64_t>(std::time(nullptr)), local))
            date = FormatTm(local, "%Y-%m-%d");
    }
    return "skymont-report" + (date.empty() ? std::string() : "-" + date) + "." + extension;
}
