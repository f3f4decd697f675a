/*
 * Wraps a serial port so that every operation on it is also written as a trace line, through a
 * shared trace target that buffers text and writes it to standard error or an appended file.
 * CTracingLink passes each call on to the inner CSerialPort, then gives the outcome to Event,
 * which builds a fixed-column line and hands it to Put and then to WireTraceFile::Write.
 * WireTraceFile holds the text under its mutex and writes it at most every 100 ms, or on Flush;
 * after a failed file write it stops tracing and keeps the reason. Runs of empty reads collapse
 * into one summary line, which FlushEmptyReads must write before any other event. Between
 * TracePurpose(kTracePolling) and a later different purpose, lines are held as one polling round;
 * a round shaped like the previous written one is only counted.
 */
#include "link/WireTrace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <system_error>

#include "base/FileWrite.h"
#include "base/Format.h"

namespace {

// A buffered trace reaches the disk at least this often, so that little is lost when the program
// is ended while the interesting part is going on.
constexpr int64_t kFlushEveryUs = 100000;
// Received and sent bytes wrap onto a new, indented line after every 16.
constexpr int kBytesPerLine = 16;
// DescribeRequest tells block and page packets apart by these lengths; a page number is the packet
// address divided by kPageBytes, so address 0x7FC0 (32704) is page 511.
constexpr int kBlockPacketBytes = 260;
constexpr int kPagePacketBytes = 68;
constexpr int kPageBytes = 64;
// Write keeps this many distinct packets to spot resends, dropping the oldest when full.
constexpr size_t kRememberedPackets = 4;
// Rounds of polling that go alike are counted in one line at least this often, so that a long
// idle spell still shows in the trace while it goes on.
constexpr int64_t kRepeatLineEveryUs = 60 * 1000000LL;

// A line without the numbers in it (times, counts of empty reads): what rounds of polling are
// compared by.
std::string WithoutNumbers(const std::string& text)
{
    // Digits and dots are dropped, so "nothing for 20.5 ms" and "nothing for 31.0 ms" both become
    // "nothing for  ms" and compare equal.
    std::string shape;
    for (char c : text)
        if (!(c >= '0' && c <= '9') && c != '.')
            shape += c;
    return shape;
}

// Monotonic time, so intervals stay right if the wall clock is changed.
int64_t SteadyUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Milliseconds since the epoch are split into whole seconds, broken down as UTC, and the
// remainder: a count ending in 1234 gives seconds ending in 1 and milliseconds 234.
std::tm UtcNow(int& milliseconds)
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto ms = duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    milliseconds = static_cast<int>(ms % 1000);
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
#ifdef _WIN32
    ::gmtime_s(&tm, &seconds);
#else
    ::gmtime_r(&seconds, &tm);
#endif
    return tm;
}

std::string TimeOfDay()
{
    int ms = 0;
    const std::tm tm = UtcNow(ms);
    // Always 12 characters, the width of the time column.
    return Format("%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

bool Printable(const uint8_t* data, int length)
{
    for (int i = 0; i < length; ++i)
        if (data[i] < 0x20 || data[i] > 0x7E)
            return false;
    // An empty range counts as not printable.
    return length > 0;
}

// The fixed columns before the bytes: time, milliseconds since the previous line, port, request.
constexpr int kPortWidth = 6;     // "COM255"
constexpr int kRequestWidth = 22; // "page 511 (7FC0), again"
// 12 + 2 + 8 + 2 + 6 + 2 + 22 + 2 = 56 columns; continuation lines indent this much plus the
// direction text, so their bytes line up under the first line's bytes.
constexpr size_t kLeadWidth = 12 + 2 + 8 + 2 + kPortWidth + 2 + kRequestWidth + 2;

} // namespace

// Whatever is still buffered is written out before the file is finished; a finishing error has
// nowhere to go and is dropped.
WireTraceFile::~WireTraceFile()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    WriteOut();
    if (m_file) {
        std::string ignored;
        m_file->Finish(ignored);
    }
}

// A failed file write resets m_file, so tracing ends and later Writes are ignored.
bool WireTraceFile::IsOpen() const { return m_toStandardError || m_file != nullptr; }

bool WireTraceFile::Open(const std::string& path, const std::string& program, std::string& error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Text buffered for the previous target goes there before it is replaced.
    WriteOut();
    m_file.reset();
    m_toStandardError = false;
    m_stopReason.clear();
    m_stopWhy.clear();
    // "-" is standard error; anything else goes through the checked output file (never the serial
    // port, a terminal or a pipe that would hold the program, nor the history or the firmware).
    if (path == "-") {
        m_toStandardError = true;
    } else {
        auto file = std::make_unique<OutputFile>();
        if (!file->Open(path, OutputFile::Mode::Append, error))
            return false;
        m_file = std::move(file);
    }
    int ms = 0;
    const std::tm tm = UtcNow(ms);
    m_buffer += Format("# Skymont wire trace of %s, started %04d-%02d-%02d %02d:%02d:%02d.%03d UTC\n"
                       "# time (UTC)   ms since the port's previous line, port, request; > sent to the device,\n"
                       "# < received from it, bytes in hex (printable text beside them between bars)\n",
                       program.c_str(), tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                       tm.tm_sec, ms);
    // The header is written at once, so an unwritable file is found here and its reason returned
    // instead of being found at the first event.
    WriteOut();
    if (!IsOpen()) {
        error = m_stopWhy;
        return false;
    }
    m_lastFlushUs = SteadyUs();
    return true;
}

// Callers hold m_mutex. The buffer is cleared even after a failed write, so lost text is never
// retried.
void WireTraceFile::WriteOut()
{
    if (m_buffer.empty())
        return;
    if (m_toStandardError) {
        std::fwrite(m_buffer.data(), 1, m_buffer.size(), stderr);
        std::fflush(stderr);
    } else if (m_file) {
        std::string error;
        if (!m_file->Write(m_buffer, error)) {
            m_stopReason = "the wire trace " + m_file->Path() + " was stopped: " + error;
            m_stopWhy = error;
            m_file.reset();
        }
    }
    m_buffer.clear();
}

void WireTraceFile::Write(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!IsOpen())
        return;
    m_buffer += text;
    const int64_t now = SteadyUs();
    // Text waits in memory until a Write comes at least 100 ms after the last flush; with no later
    // Write it stays there until Flush or destruction.
    if (now - m_lastFlushUs >= kFlushEveryUs) {
        WriteOut();
        m_lastFlushUs = now;
    }
}

void WireTraceFile::Flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    WriteOut();
    m_lastFlushUs = SteadyUs();
}

std::string WireTraceFile::StopReason()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopReason;
}

// The order of tests matters: printable text of three or more bytes is the port select, and a lone
// 0x00 right after it is counted as part of it. Single bytes are named by their low nibble. A
// 260-byte packet with low nibble F is named by bytes 1 and 2 taken high byte first, so 00 05
// gives "block 5".
std::string DescribeRequest(const uint8_t* data, int length, const std::string& previous)
{
    if (length <= 0 || data == nullptr)
        return "nothing";
    if (Printable(data, length) && length >= 3)
        return "port select";
    if (length == 1 && data[0] == 0x00 && previous == "port select")
        return previous;
    const uint8_t nibble = data[0] & 0x0F;
    if (length == 1) {
        switch (nibble) {
        case 0x0A: return Format("handshake %02X", data[0]);
        case 0x0B: return Format("identification %02X", data[0]);
        case 0x0C: return Format("execute %02X", data[0]);
        case 0x0D: return Format("erase %02X", data[0]);
        default: break;
        }
    }
    if (length == 2 && nibble == 0x0A && (data[1] & 0x0F) == 0x0B)
        return Format("identification %02X %02X", data[0], data[1]);
    if (length == kBlockPacketBytes && nibble == 0x0F)
        return Format("block %d", (data[1] << 8) | data[2]);
    if (length == kPagePacketBytes && nibble == 0x07) {
        const int address = (data[1] << 8) | data[2];
        return Format("page %d (%04X)", address / kPageBytes, address);
    }
    return length == 1 ? Format("byte %02X", data[0]) : Format("%d bytes", length);
}

// Both references are kept, not copied, so the port and the trace must outlive the link.
CTracingLink::CTracingLink(CSerialPort& inner, WireTraceFile& file) : m_inner(inner), m_file(file) {}

// Pending empty reads go first, then the open polling round is closed (written or counted), then
// any repeat count, so the trace ends in order.
CTracingLink::~CTracingLink()
{
    FlushEmptyReads();
    if (m_polling)
        EndPoll();
    FlushRepeats();
    m_file.Flush();
}

void CTracingLink::Event(const std::string& what, const uint8_t* bytes, int length, const std::string& note)
{
    const int64_t now = SteadyUs();
    // The first line shows 0.0 because m_lastEventUs is still negative; later gaps are capped at
    // 9999999.9 ms.
    const double sincePrevious = m_lastEventUs < 0 ? 0.0 : static_cast<double>(now - m_lastEventUs) / 1000.0;
    m_lastEventUs = now;
    // Fixed columns, so that the lines stay aligned and a program can read them back.
    std::string request = m_request.substr(0, kRequestWidth);
    std::string port = m_port.substr(0, kPortWidth);
    std::string text = Format("%-12s  %8.1f  %-*s  %-*s  %s", TimeOfDay().c_str(), std::min(sincePrevious, 9999999.9),
                              kPortWidth, port.c_str(), kRequestWidth, request.c_str(), what.c_str());
    for (int i = 0; i < length; ++i) {
        if (i > 0 && i % kBytesPerLine == 0)
            text += "\n" + std::string(kLeadWidth + what.size(), ' ');
        text += Format(" %02X", bytes[i]);
    }
    if (length >= 3 && Printable(bytes, length))
        text += "  |" + std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)) + "|";
    if (!note.empty())
        text += (length > 0 ? "  " : " ") + note;
    text += '\n';
    // The shape leaves out the time, the gap and the numbers in the note, so two polling rounds
    // that differ only in timing compare equal.
    std::string shape = request + " " + what;
    for (int i = 0; i < length; ++i)
        shape += Format(" %02X", bytes[i]);
    // Received bytes of the current round are kept apart to name the answer in the repeat count
    // line.
    if (m_polling && what == "<")
        for (int i = 0; i < length; ++i)
            m_pollAnswer += Format(m_pollAnswer.empty() ? "%02X" : " %02X", bytes[i]);
    Put(text, shape + " " + WithoutNumbers(note) + "\n");
}

void CTracingLink::Put(const std::string& text, const std::string& shape)
{
    // During polling nothing is written yet: EndPoll decides whether the round is shown or only
    // counted.
    if (m_polling) {
        m_pollText += text;
        m_pollShape += shape;
        return;
    }
    // Anything but polling is written as it comes, after the count of the rounds before it; the
    // next round of polling is then written out in full again.
    FlushRepeats();
    m_lastPollShape.clear();
    m_file.Write(text);
}

// Repeating kTracePolling while already polling does not start a new round; rounds are separated
// by a different purpose in between. The purpose is kept only outside polling, so Write names
// polling requests from their bytes.
void CTracingLink::TracePurpose(const std::string& purpose)
{
    const bool polling = purpose == kTracePolling;
    if (polling && !m_polling) {
        FlushEmptyReads();
        m_polling = true;
        m_pollText.clear();
        m_pollShape.clear();
        m_pollAnswer.clear();
    } else if (!polling && m_polling) {
        FlushEmptyReads();
        EndPoll();
    }
    m_purpose = polling ? std::string() : purpose;
}

// A round with the same shape as the last written one is counted, its first and last times kept
// (HH:MM:SS); the count is written at least every 60 s. A different round writes the count first,
// then itself in full, and becomes the new reference.
void CTracingLink::EndPoll()
{
    m_polling = false;
    if (m_pollText.empty())
        return;
    const int64_t now = SteadyUs();
    if (!m_lastPollShape.empty() && m_pollShape == m_lastPollShape) {
        if (m_repeats++ == 0) {
            m_repeatFirst = TimeOfDay().substr(0, 8);
            m_repeatSinceUs = now;
        }
        m_repeatLastTime = TimeOfDay();
        m_repeatLast = m_repeatLastTime.substr(0, 8);
        if (now - m_repeatSinceUs >= kRepeatLineEveryUs)
            FlushRepeats();
        return;
    }
    FlushRepeats();
    m_file.Write(m_pollText);
    m_lastPollShape = m_pollShape;
    m_lastPollAnswer = m_pollAnswer;
}

// Example: three repeats answered with 06 from 12:00:01 to 12:00:04 give "... 3 more polls
// answered 06 alike, 12:00:01-12:00:04", under the request column set to kTracePolling for this
// line only.
void CTracingLink::FlushRepeats()
{
    if (m_repeats == 0)
        return;
    const int count = m_repeats;
    m_repeats = 0;
    const std::string request = m_request;
    m_request = kTracePolling;
    const bool polling = m_polling;
    m_polling = false;
    const std::string answer = m_lastPollAnswer.empty() ? std::string("nothing") : m_lastPollAnswer;
    const std::string what = Format("... %d more poll%s answered %s alike, %s-%s", count, count == 1 ? "" : "s",
                                    answer.c_str(), m_repeatFirst.c_str(), m_repeatLast.c_str());
    // Written directly, at the time of the last round it counts: this line is no part of a round.
    m_file.Write(Format("%-12s  %8.1f  %-*s  %-*s  %s\n", m_repeatLastTime.c_str(), 0.0,
                        kPortWidth, m_port.substr(0, kPortWidth).c_str(), kRequestWidth,
                        m_request.substr(0, kRequestWidth).c_str(), what.c_str()));
    m_request = request;
    m_polling = polling;
}

// Each line of lines becomes one "== " event under the section as request; a trailing newline adds
// no empty event, since the loop stops when begin reaches the end.
void CTracingLink::TraceNote(const std::string& section, const std::string& lines)
{
    FlushEmptyReads();
    const std::string request = m_request;
    m_request = section;
    size_t begin = 0;
    while (begin < lines.size()) {
        size_t end = lines.find('\n', begin);
        if (end == std::string::npos)
            end = lines.size();
        Event("== " + lines.substr(begin, end - begin));
        begin = end + 1;
    }
    m_request = request;
    m_file.Flush();
}

int CTracingLink::PurgeReceived()
{
    FlushEmptyReads();
    const int ok = m_inner.PurgeReceived();
    Event(ok ? "purge received" : "purge received failed (not open)");
    return ok;
}

void CTracingLink::FlushEmptyReads()
{
    if (m_emptyReads == 0)
        return;
    const int count = m_emptyReads;
    // The span runs from the start of the first empty read to the end of the last: five reads from
    // 1000000 to 1105000 us give "nothing: 5 empty reads over 105.0 ms".
    const double spanMs = static_cast<double>(m_emptyUntilUs - m_emptySinceUs) / 1000.0;
    m_emptyReads = 0;
    if (count == 1)
        Event("<", nullptr, 0, Format("nothing for %.1f ms", spanMs));
    else
        Event("<", nullptr, 0, Format("nothing: %d empty reads over %.1f ms", count, spanMs));
}

int CTracingLink::Open(const std::string& portName, int baudRate, int readTimeoutMs)
{
    FlushEmptyReads();
    const int ok = m_inner.Open(portName, baudRate, readTimeoutMs);
    // The inner port's open errors are copied so callers asking the link see the same reason.
    m_lastOpenErrno = m_inner.LastOpenErrno();
#ifdef _WIN32
    m_lastOpenError = m_inner.LastOpenError();
#endif
    m_port = portName;
    m_request = "-";
    m_runPackets.clear();
    // Baseline for SetTimeouts, which logs a timeout only when it changes.
    m_readTimeout = m_inner.GetTimeout();
    if (ok)
        Event(Format("open %d baud, read timeout %d ms", baudRate, m_inner.GetTimeout()));
    else
        Event(Format("open %d baud failed: %s", baudRate,
                     std::error_code(m_lastOpenErrno, std::generic_category()).message().c_str()));
    m_file.Flush();
    return ok;
}

// The value logged is the one the inner port reports as in effect, which can differ from the one
// asked for; asking again for the same value writes nothing.
int CTracingLink::SetTimeouts(int readTimeoutMs)
{
    const int ok = m_inner.SetTimeouts(readTimeoutMs);
    const int now = m_inner.GetTimeout();
    if (now != m_readTimeout) {
        FlushEmptyReads();
        Event(Format("read timeout %d ms", now));
        m_readTimeout = now;
    }
    return ok;
}

int CTracingLink::Purge()
{
    FlushEmptyReads();
    const int ok = m_inner.Purge();
    Event(ok ? "purge" : "purge failed (not open)");
    return ok;
}

int CTracingLink::Close()
{
    FlushEmptyReads();
    const int ok = m_inner.Close();
    // No close line while the port column still holds "-".
    if (m_port != "-")
        Event("close");
    m_file.Flush();
    return ok;
}

int CTracingLink::Write(const uint8_t* data, int length)
{
    // Pending empty reads are written first so their summary comes before this request.
    FlushEmptyReads();
    const std::string request = DescribeRequest(data, length, m_request);
    if (!m_purpose.empty()) {
        // Requests of a named purpose (the generation probe) are named for it, not "again".
        m_request = m_purpose;
        // Clearing the memory here keeps a later upload packet from being marked "again" against
        // one sent under a named purpose.
        m_runPackets.clear();
    } else if (request.rfind("block ", 0) == 0 || request.rfind("page ", 0) == 0) {
        // A packet the same as one sent before in this run of packets is sent again (it was
        // rejected or not answered); a new packet with an old number (the upload's block 0 after
        // the generation probe's) is not.
        std::vector<uint8_t> packet(data, data + length);
        bool again = false;
        for (const std::vector<uint8_t>& sent : m_runPackets)
            again = again || sent == packet;
        m_request = again ? request + ", again" : request;
        if (!again) {
            // Resends go back at most a pair of packets, so a short memory is enough.
            if (m_runPackets.size() >= kRememberedPackets)
                m_runPackets.erase(m_runPackets.begin());
            m_runPackets.push_back(std::move(packet));
        }
    } else {
        m_request = request;
        m_runPackets.clear();
    }
    const int ok = m_inner.Write(data, length);
    // The line is written after the write, failed or not; bytes are shown only for a positive
    // length with data present.
    Event(">", data, length > 0 && data ? length : 0, ok ? "" : "(write failed)");
    return ok;
}

int CTracingLink::Read(uint8_t* buffer, int length)
{
    // Taken before the read, so an empty read's span includes its wait.
    const int64_t begin = SteadyUs();
    const int ok = m_inner.Read(buffer, length);
    if (ok) {
        FlushEmptyReads();
        Event("<", buffer, length);
    } else if (length == 1) {
        // A one-byte read that fails received nothing; a run of them becomes one line.
        const int64_t now = SteadyUs();
        if (m_emptyReads++ == 0)
            m_emptySinceUs = begin;
        m_emptyUntilUs = now;
    } else {
        FlushEmptyReads();
        // A failed multi-byte read is logged without its bytes, since how many arrived is not
        // known here.
        Event("<", nullptr, 0, Format("short read of %d bytes (what arrived is in the caller's buffer)", length));
    }
    return ok;
}

int CTracingLink::GetTimeout() { return m_inner.GetTimeout(); }

int CTracingLink::ReadByteWithin(uint8_t* byte, int waitMs)
{
    const int64_t begin = SteadyUs();
    // Every failure, whether from timeout or a gone device, is counted as an empty read; a success
    // notes how long the byte took.
    const int ok = m_inner.ReadByteWithin(byte, waitMs);
    if (ok) {
        FlushEmptyReads();
        Event("<", byte, 1, Format("(after %.1f ms)", static_cast<double>(SteadyUs() - begin) / 1000.0));
    } else {
        if (m_emptyReads++ == 0)
            m_emptySinceUs = begin;
        m_emptyUntilUs = SteadyUs();
    }
    return ok;
}
