#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The byte link to the antenna control unit: a COM port in raw mode at 8 data bits, no parity,
// two stop bits, no flow control. Protocols use the seven operations below and the reply wait
// ReadByteWithin; every failure is a false (0) result, nothing is shown and nothing throws.
class CSerialPort {
public:
    CSerialPort();
    virtual ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens "COMn" when discovery lists it as present now. Fails when already open.
    virtual int Open(const std::string& portName, int baudRate, int readTimeoutMs);
    // Read timeout per byte in milliseconds; a 1-byte read waits at most about 2 x timeout.
    virtual int SetTimeouts(int readTimeoutMs);
    // Discards both queues; false when the port is not open.
    virtual int Purge();
    // Always true; harmless on a closed port.
    virtual int Close();
    // True only when exactly length bytes were written.
    virtual int Write(const uint8_t* data, int length);
    // True only when exactly length bytes arrived; bytes not received leave the buffer unchanged.
    virtual int Read(uint8_t* buffer, int length);
    virtual int GetTimeout();

    // Waits at most waitMs milliseconds for one byte and returns as soon as it has arrived: 1
    // with the byte in *byte, or 0 with *byte unchanged when none came in time, the port is not
    // open or the line is gone. Bytes after the first stay queued, and the read timeout in effect
    // is the same afterwards. waitMs <= 0 takes a byte that is already waiting. It may give up
    // early on a link whose timeouts are coarse, so a caller bounds its wait by its own clock.
    // Every link is correct without replacing it (see ReadByteWithinByRead); a link that can wait
    // on its device directly replaces it.
    virtual int ReadByteWithin(uint8_t* byte, int waitMs);

    // Discards what was received and not yet read, and leaves what is still being sent alone: a
    // packet written just before may not be on the wire yet. False when the port is not open. A
    // link that brings its own operations (no device of its own here) discards through its Purge.
    virtual int PurgeReceived();

    // True once a write or a read found the port gone (the adapter pulled, the device removed, the
    // line hung up): nothing will pass on it until it is opened again. A port whose device merely
    // stays silent is not gone. Cleared by Open and Close.
    virtual bool Gone() const { return m_bGone; }

    // For a wire trace of the link; a link that is not traced ignores both. TraceNote writes lines
    // that say what the exchange around them is about (an upload's header and footer), under
    // `section` ("upload", "execute"). TracePurpose names what the requests written from now on are
    // for ("generation probe"); kTracePolling marks one round of the idle polling, whose rounds
    // that go alike the trace collapses into one line; the empty text names requests by their
    // bytes again.
    virtual void TraceNote(const std::string& section, const std::string& lines)
    {
        (void)section;
        (void)lines;
    }
    virtual void TracePurpose(const std::string& purpose) { (void)purpose; }
    static constexpr const char* kTracePolling = "poll";

protected:
    // The wait of ReadByteWithin made of SetTimeouts, Read and GetTimeout alone: one one-byte Read
    // whose timeout covers the wait (such a read waits up to twice the timeout), then the previous
    // timeout again.
    int ReadByteWithinByRead(uint8_t* byte, int waitMs);

#ifdef _WIN32
    void* m_hComm;           // open device, or INVALID_HANDLE_VALUE
    unsigned long m_lastOpenError = 0; // GetLastError() of the last failed open, 0 after a good one
#else
    int m_fd = -1;           // open device, or -1
#endif
    int m_readTimeout = 0;   // ms, the read timeout in effect
    bool m_bGone = false;    // a write or read found the port gone
    int m_lastOpenErrno = 0; // errno of the last failed open (EACCES: no permission)
    std::string m_lastOpenWhy; // the last failed open's reason where errno alone would mislead

public:
    // Why the last Open failed: ENOENT when the port is not present now, EACCES when the user may
    // not use the device (not in its group, usually dialout), EBUSY when another program holds it,
    // ENOTTY when the path is no terminal, else the errno of the failing call; 0 after a
    // successful Open. On Windows the system's error is put in these terms: EBUSY for access
    // denied or a sharing violation (the port is held by another program), ENOENT for a device
    // that does not exist, EIO for the rest (LastOpenError() keeps the system's own code).
    int LastOpenErrno() const { return m_lastOpenErrno; }
#ifdef _WIN32
    unsigned long LastOpenError() const { return m_lastOpenError; }
#endif
    // The system's own words for why the last Open failed ("No such file or directory", "Access
    // is denied"); the empty text after a successful Open.
    std::string LastOpenReason() const;
};

// Fills the port numbers (n of "COMn") and descriptions of the serial ports present now.
// False when discovery could not run.
bool EnumerateSerialPorts(std::vector<unsigned>& numbers, std::vector<std::string>& descriptions);

// The device path that discovery gives for COMn now, or the empty text when it is not present.
std::string SerialPortPath(unsigned number);

// The device path of the port named portName ("COM" and its decimal number, compared exactly) when
// discovery lists it as present now; the empty text when discovery cannot run, lists nothing or
// does not list that name. Open uses it, so that a port not listed is never touched.
std::string ListedPortPath(const std::string& portName);

// Pins each COM number present now to the adapter behind it (on Linux: the USB adapter's serial
// number, else its place on the USB bus, else the device's number), for the rest of the program:
// called as a run begins (the window: as CONNECT is ticked, or UPLOAD or EXECUTE opens the port).
// Numbers follow the order adapters are found in, so pulling one renumbers the others; a pin keeps
// a COM number from leading to another adapter meanwhile. On Windows the system's COM numbers
// already stay with their adapter, and nothing is pinned.
void PinAdapters();
// Forgets every pin: each COM number opens whatever it leads to, as before any run.
void UnpinAdapters();

// Why COMn, at `path` now, is not the adapter pinned to it when the run began ("it now leads to
// /dev/ttyUSB1, another adapter than ..."); empty when it is, or when nothing was pinned to it.
std::string AdapterChange(unsigned number, const std::string& path);

// The serial number of the USB adapter behind a device path, or the empty text when the device is
// no USB adapter or has none. On Windows it is always the empty text (not looked up there).
std::string UsbSerialNumber(const std::string& devicePath);

class Prompt;

// Whether a socket-library start-up gave what the link object asks for: startResult is
// WSAStartup's return (0 when it started), version the WSADATA wVersion it granted (major version
// in the low byte). Only version 2.2 is accepted.
bool SocketVersionAccepted(int startResult, uint16_t version);

// The console's link object: every operation is the plain serial port's. On Windows its
// construction starts the socket library (version 2.2) and shows a message box through prompt
// when that fails; elsewhere socket-library start-up has no role.
class CSerialPortPellor : public CSerialPort {
public:
    CSerialPortPellor();
    explicit CSerialPortPellor(Prompt& prompt);
    ~CSerialPortPellor() override;
    int Open(const std::string& portName, int baudRate, int readTimeoutMs) override;
    int SetTimeouts(int readTimeoutMs) override;
    int Purge() override;
    int Close() override;
    int Write(const uint8_t* data, int length) override;
    int Read(uint8_t* buffer, int length) override;
    int GetTimeout() override;

#ifdef _WIN32
private:
    bool m_bSocketsStarted = false;
#endif
};
