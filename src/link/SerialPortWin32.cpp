// CSerialPort on the Windows serial communications API: the COM port opened without sharing,
// 1024-byte driver queues, line settings built from a zeroed DCB (binary, 8 data bits, no parity,
// two stop bits, DTR and RTS disabled, no flow control), read timeouts through COMMTIMEOUTS, and
// blocking ReadFile / WriteFile bounded by those timeouts.
#include "link/SerialPort.h"

#include "base/Clock.h"
#include "base/SystemErrorText.h"

#include <windows.h>

#include <cerrno>
#include <system_error>

namespace {

constexpr DWORD kQueueBytes = 1024;
// Used when the driver does not keep the read constant asked for, or keeps a write constant.
constexpr DWORD kFallbackReadConstantMs = 21;
constexpr DWORD kFallbackWriteConstantMs = 1000;

// The system's reason for a failed open, in the terms the rest of the program uses.
int OpenErrno(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:      // another program holds the port
    case ERROR_SHARING_VIOLATION:
        return EBUSY;
    case ERROR_FILE_NOT_FOUND:     // no such device (an adapter pulled, a wrong pin)
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    default:
        return EIO;
    }
}

// The errors of a call on a port whose device is no longer there: the USB adapter was pulled or
// its driver let the device go. (Access denied cannot mean another program here: the handle is
// open already.)
bool GoneError(DWORD error)
{
    return error == ERROR_BAD_COMMAND || error == ERROR_DEVICE_REMOVED || error == ERROR_ACCESS_DENIED ||
           error == ERROR_OPERATION_ABORTED || error == ERROR_GEN_FAILURE || error == ERROR_DEVICE_NOT_CONNECTED ||
           error == ERROR_INVALID_HANDLE;
}

// The line settings, from a zeroed record rather than from what the driver had.
DCB LineSettings(int baudRate)
{
    DCB dcb;
    ::ZeroMemory(&dcb, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = static_cast<DWORD>(baudRate);
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = TWOSTOPBITS;
    // Software flow control is off, but SetCommState refuses a record whose XON and XOFF
    // characters are equal, so they keep their usual values.
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    return dcb;
}

} // namespace

CSerialPort::CSerialPort() : m_hComm(INVALID_HANDLE_VALUE)
{
    // Sleeps and serial timeouts of 1 ms need the system timer at 1 ms, not its default tick.
    HoldFineTimerResolution();
}

CSerialPort::~CSerialPort()
{
    if (m_hComm != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_hComm);
    m_hComm = INVALID_HANDLE_VALUE;
}

int CSerialPort::Open(const std::string& portName, int baudRate, int readTimeoutMs)
{
    if (m_hComm != INVALID_HANDLE_VALUE)
        return 0;

    // Only a port present now is opened; anything else is refused before any device is touched.
    m_lastOpenErrno = ENOENT;
    m_lastOpenError = ERROR_FILE_NOT_FOUND;
    const std::string path = ListedPortPath(portName);
    if (path.empty())
        return 0;

    const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        m_lastOpenError = ::GetLastError();
        m_lastOpenErrno = OpenErrno(m_lastOpenError);
        return 0;
    }
    auto fail = [&]() {
        m_lastOpenError = ::GetLastError();
        m_lastOpenErrno = EINVAL;
        ::CloseHandle(m_hComm);
        m_hComm = INVALID_HANDLE_VALUE;
        return 0;
    };
    m_hComm = handle;
    m_bGone = false;
    if (!::SetupComm(m_hComm, kQueueBytes, kQueueBytes))
        return fail();
    DCB dcb = LineSettings(baudRate);
    if (!::SetCommState(m_hComm, &dcb))
        return fail();
    if (!SetTimeouts(readTimeoutMs))
        return fail();
    m_lastOpenErrno = 0;
    m_lastOpenError = 0;
    return 1;
}

// A read of n bytes waits at most timeout ms per byte plus timeout ms in all, and at most
// timeout ms between two received bytes; writes have no time limit. When the driver does not
// keep the read constant, reads end after 21 ms instead; when it keeps a write constant, writes
// get 1000 ms. Returns the result of the last call that set the timeouts; on a closed port
// nothing changes and the result is 0. A timeout below 1 ms is taken as 1 ms: all-zero read
// timeouts would make a read wait until data comes, however long that takes.
int CSerialPort::SetTimeouts(int readTimeoutMs)
{
    if (m_hComm == INVALID_HANDLE_VALUE)
        return 0;
    const DWORD timeout = static_cast<DWORD>(readTimeoutMs < 1 ? 1 : readTimeoutMs);
    COMMTIMEOUTS wanted{};
    wanted.ReadIntervalTimeout = timeout;
    wanted.ReadTotalTimeoutMultiplier = timeout;
    wanted.ReadTotalTimeoutConstant = timeout;
    wanted.WriteTotalTimeoutMultiplier = 0;
    wanted.WriteTotalTimeoutConstant = 0;
    BOOL result = ::SetCommTimeouts(m_hComm, &wanted);

    COMMTIMEOUTS inEffect = wanted;
    ::GetCommTimeouts(m_hComm, &inEffect);
    bool substituted = false;
    if (inEffect.ReadTotalTimeoutConstant != timeout) {
        wanted.ReadTotalTimeoutConstant = kFallbackReadConstantMs;
        substituted = true;
    }
    if (inEffect.WriteTotalTimeoutConstant != 0) {
        wanted.WriteTotalTimeoutConstant = kFallbackWriteConstantMs;
        substituted = true;
    }
    if (substituted) {
        result = ::SetCommTimeouts(m_hComm, &wanted);
        inEffect = wanted;
        ::GetCommTimeouts(m_hComm, &inEffect);
    }
    m_readTimeout = static_cast<int>(inEffect.ReadTotalTimeoutConstant);
    return result ? 1 : 0;
}

// A purge that fails because the device went away marks the port gone, as a write or read would.
int CSerialPort::Purge()
{
    if (m_hComm == INVALID_HANDLE_VALUE)
        return 0;
    if (::PurgeComm(m_hComm, PURGE_TXCLEAR | PURGE_RXCLEAR))
        return 1;
    m_bGone = m_bGone || GoneError(::GetLastError());
    return 0;
}

int CSerialPort::PurgeReceived()
{
    if (m_hComm == INVALID_HANDLE_VALUE)
        return Purge();
    if (::PurgeComm(m_hComm, PURGE_RXCLEAR | PURGE_RXABORT))
        return 1;
    m_bGone = m_bGone || GoneError(::GetLastError());
    return 0;
}

// A port found gone stays so after it is closed, until it is opened again: whoever asks after the
// upload has closed its link still learns why it ended.
int CSerialPort::Close()
{
    if (m_hComm != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_hComm);
    m_hComm = INVALID_HANDLE_VALUE;
    return 1;
}

int CSerialPort::Write(const uint8_t* data, int length)
{
    if (m_hComm == INVALID_HANDLE_VALUE || length < 0 || (length > 0 && data == nullptr))
        return 0;
    DWORD written = 0;
    if (!::WriteFile(m_hComm, data, static_cast<DWORD>(length), &written, nullptr)) {
        // Writes have no time limit, so a failing one is no timeout: the device is gone (an
        // adapter pulled gives ERROR_BAD_COMMAND, ERROR_GEN_FAILURE or ERROR_DEVICE_REMOVED).
        m_bGone = true;
        return 0;
    }
    return written == static_cast<DWORD>(length) ? 1 : 0;
}

// ReadFile stores only the bytes it received, so on a short read the rest of the caller's
// buffer keeps what it held.
int CSerialPort::Read(uint8_t* buffer, int length)
{
    if (m_hComm == INVALID_HANDLE_VALUE || length < 0 || (length > 0 && buffer == nullptr))
        return 0;
    DWORD received = 0;
    if (!::ReadFile(m_hComm, buffer, static_cast<DWORD>(length), &received, nullptr)) {
        m_bGone = m_bGone || GoneError(::GetLastError());
        return 0;
    }
    return received == static_cast<DWORD>(length) ? 1 : 0;
}

int CSerialPort::GetTimeout() { return m_readTimeout; }

std::string CSerialPort::LastOpenReason() const
{
    if (m_lastOpenError != 0)
        return SystemErrorText(m_lastOpenError);
    return m_lastOpenErrno == 0 ? std::string() : std::error_code(m_lastOpenErrno, std::generic_category()).message();
}

// One ReadFile of one byte under timeouts that make the driver return as soon as a byte is there
// (interval and multiplier MAXDWORD) or after waitMs with nothing; waitMs <= 0 takes only a byte
// that is already waiting. The timeouts SetTimeouts put into effect are restored afterwards, so
// Read and GetTimeout go on as before.
int CSerialPort::ReadByteWithin(uint8_t* byte, int waitMs)
{
    // A link without a handle of its own (one that replaces Read) waits through its own reads.
    if (m_hComm == INVALID_HANDLE_VALUE)
        return ReadByteWithinByRead(byte, waitMs);
    if (byte == nullptr)
        return 0;
    COMMTIMEOUTS before{};
    const bool known = ::GetCommTimeouts(m_hComm, &before) != FALSE;
    COMMTIMEOUTS wait = before;
    wait.ReadIntervalTimeout = MAXDWORD;
    if (waitMs > 0) {
        wait.ReadTotalTimeoutMultiplier = MAXDWORD;
        // MAXDWORD itself would mean no limit at all.
        wait.ReadTotalTimeoutConstant = static_cast<DWORD>(waitMs) < MAXDWORD ? static_cast<DWORD>(waitMs) : MAXDWORD - 1;
    } else {
        wait.ReadTotalTimeoutMultiplier = 0;
        wait.ReadTotalTimeoutConstant = 0;
    }
    if (!known || !::SetCommTimeouts(m_hComm, &wait)) {
        m_bGone = m_bGone || GoneError(::GetLastError());
        return 0;
    }
    uint8_t got = 0;
    DWORD received = 0;
    const BOOL done = ::ReadFile(m_hComm, &got, 1, &received, nullptr);
    if (!done)
        m_bGone = m_bGone || GoneError(::GetLastError());
    const bool read = done != FALSE && received == 1;
    if (!::SetCommTimeouts(m_hComm, &before))
        SetTimeouts(m_readTimeout); // the driver refused the saved set: build it again
    if (!read)
        return 0;
    *byte = got;
    return 1;
}
