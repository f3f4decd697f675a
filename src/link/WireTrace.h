#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/FileWrite.h"
#include "link/SerialPort.h"

// A wire trace for support: every byte the tool sends and receives on its serial links, with the
// time of day to the millisecond, the milliseconds since the link's previous line, the port and
// the request the bytes belong to, as plain text. Nothing is traced unless a front end asks for
// it (skymont-cli upload --trace FILE, or SKYMONT_TRACE=FILE for the window and the command line).
//
// A line reads:
//   05:40:01.221      10.1  COM7    handshake 3A            > 3A
//   05:40:01.223       2.0  COM7    handshake 3A            < AB  (after 1.9 ms)
// ">" is sent to the device, "<" received from it; a packet's bytes go on over continuation lines
// of 16 bytes each, printable runs of text shown beside them between bars.

// The environment variable that names the trace file.
inline constexpr const char* kTraceVariable = "SKYMONT_TRACE";

// One trace file, shared by every traced link of the program (each line is written whole, so the
// links of a parallel upload may share it). Opened for appending: traces of earlier runs stay.
class WireTraceFile {
public:
    WireTraceFile() = default;
    ~WireTraceFile();
    WireTraceFile(const WireTraceFile&) = delete;
    WireTraceFile& operator=(const WireTraceFile&) = delete;

    // Opens path ("-" for standard error) and writes the session's header naming `program`. Only a
    // regular file is written, created when missing and appended to otherwise, through the checked
    // OutputFile: never a terminal, a device such as the serial port itself, a pipe, a folder, the
    // upload history or a file the run reads. False with the reason in error.
    bool Open(const std::string& path, const std::string& program, std::string& error);
    bool IsOpen() const;
    // Appends text (one or more whole lines, each ending in '\n').
    void Write(const std::string& text);
    // Writes out what is buffered.
    void Flush();
    // Why the trace stopped being written after it was opened (it became a file the run reads,
    // the disk is full ...): "the wire trace PATH was stopped: why"; empty while all is well.
    std::string StopReason();

private:
    // Writes the buffer out; on a failure the trace ends there and says why once.
    void WriteOut();

    std::mutex m_mutex;
    std::unique_ptr<OutputFile> m_file;
    bool m_toStandardError = false;
    std::string m_buffer;
    std::string m_stopReason;
    std::string m_stopWhy; // the same, the reason alone
    int64_t m_lastFlushUs = 0;
};

// What a request written to the device is, from its bytes: "port select", "handshake 3A",
// "identification 3A 3B", "execute 3C", "erase 3D", "block 12", "page 5 (0140)", "2 bytes".
// previous: the description of the request written before (a 0x00 after the port-select text
// belongs to it).
std::string DescribeRequest(const uint8_t* data, int length, const std::string& previous);

// A link that records around the real one: each operation is the inner link's, and what went
// over the wire is written to the trace file. The protocols see only the link operations.
class CTracingLink : public CSerialPort {
public:
    CTracingLink(CSerialPort& inner, WireTraceFile& file);
    ~CTracingLink() override;

    int Open(const std::string& portName, int baudRate, int readTimeoutMs) override;
    int SetTimeouts(int readTimeoutMs) override;
    int Purge() override;
    int Close() override;
    int Write(const uint8_t* data, int length) override;
    int Read(uint8_t* buffer, int length) override;
    int GetTimeout() override;
    int ReadByteWithin(uint8_t* byte, int waitMs) override;
    int PurgeReceived() override;
    bool Gone() const override { return m_inner.Gone(); }
    void TraceNote(const std::string& section, const std::string& lines) override;
    void TracePurpose(const std::string& purpose) override;

private:
    // Writes one event: the request column, the direction or operation, and bytes (if any).
    void Event(const std::string& what, const uint8_t* bytes = nullptr, int length = 0, const std::string& note = {});
    // Writes the line for the empty reads counted since the last event, if any.
    void FlushEmptyReads();
    // Writes text, or keeps it while a round of polling goes on; `shape` is the line without its
    // times, to compare rounds by.
    void Put(const std::string& text, const std::string& shape);
    // Ends a round of polling: written out when it differs from the round before, else counted.
    void EndPoll();
    // Writes the line that counts the rounds of polling that went alike, if any.
    void FlushRepeats();

    CSerialPort& m_inner;
    WireTraceFile& m_file;
    std::string m_port = "-";    // the port name of the last Open
    std::string m_request = "-"; // what the last write was
    std::vector<std::vector<uint8_t>> m_runPackets; // the last packets of the run of packets going on
    int64_t m_lastEventUs = -1;
    int m_emptyReads = 0;        // one-byte reads that came back empty since the last event
    int64_t m_emptySinceUs = 0;  // when the first of them began
    int64_t m_emptyUntilUs = 0;  // when the last of them ended

    std::string m_purpose;        // what the requests are for (TracePurpose)
    bool m_polling = false;       // a round of polling is going on
    std::string m_pollText;       // its lines, kept until it ends
    std::string m_pollShape;      // the same without times
    std::string m_pollAnswer;     // the bytes it received, in hex
    std::string m_lastPollShape;  // the round written out last (empty after anything else)
    std::string m_lastPollAnswer;
    int m_repeats = 0;            // rounds alike since then, not written
    std::string m_repeatFirst, m_repeatLast; // time of day of the first and last of them
    std::string m_repeatLastTime;            // the last one's, to the millisecond
    int64_t m_repeatSinceUs = 0;
};
