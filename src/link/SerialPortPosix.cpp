// CSerialPort on POSIX termios: raw mode, 8 data bits, no parity, two stop bits, no flow
// control, DTR and RTS held inactive. The descriptor stays non-blocking and every wait is a
// ppoll() timed to the microsecond, since termios' VTIME only counts tenths of a second and the
// protocols wait for single bytes with millisecond bounds.
#include "link/SerialPort.h"
#include "link/PortPins.h"

#include <cerrno>
#include <chrono>
#include <system_error>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

namespace {

// A write that makes no progress for this long fails instead of blocking for ever.
constexpr int kWriteStallMs = 1000;

speed_t BaudConstant(int baud)
{
    switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return 0;
    }
}

// Microseconds on the steady clock.
int64_t NowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits up to us microseconds for the events asked of p (none when p is null).
int PollUs(pollfd* p, int64_t us)
{
    const int64_t wait = us < 0 ? 0 : us;
    const timespec ts{static_cast<time_t>(wait / 1000000), static_cast<long>(wait % 1000000) * 1000};
    return ::ppoll(p, p ? 1 : 0, &ts, nullptr);
}

// Sleeps until the deadline. Used when the line is gone (hang-up, removed adapter): the read
// then takes as long as one from a silent device, so a caller's polling loop does not spin.
void WaitUntil(int64_t deadlineUs)
{
    for (int64_t left = deadlineUs - NowUs(); left > 0; left = deadlineUs - NowUs())
        PollUs(nullptr, left);
}

// The line settings, built from nothing rather than from what the driver had: raw bytes both
// ways, receiver on, modem status lines ignored, no flow control of either kind, no parity,
// no character replacement or stripping.
termios LineSettings(speed_t speed)
{
    termios tio{};
    tio.c_iflag = 0;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    tio.c_cflag = CS8 | CSTOPB | CREAD | CLOCAL;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    return tio;
}

// The driver accepted the frame format and speed (tcsetattr succeeds when any part applies).
bool LineSettingsTookEffect(int fd, speed_t speed)
{
    termios now{};
    if (::tcgetattr(fd, &now) != 0)
        return false;
    return (now.c_cflag & (CSIZE | CSTOPB | PARENB | CRTSCTS)) == (CS8 | CSTOPB) &&
           ::cfgetospeed(&now) == speed && ::cfgetispeed(&now) == speed;
}

// Asks the driver to hand received bytes over at once instead of collecting them first: FTDI's
// USB adapters otherwise hold a lone reply byte for their latency timer (16 ms by default), and the
// protocols wait for such a byte after every block. Drivers without the setting (a
// pseudo-terminal, most built-in ports) refuse the request, which changes nothing. True when the
// driver took it.
bool RequestLowLatency(int fd)
{
#ifdef __linux__
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return false;
    if (serial.flags & ASYNC_LOW_LATENCY)
        return true;
    serial.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &serial) == 0;
#else
    (void)fd;
    return false;
#endif
}

// The errors of a write or read on a device that is no longer there: the adapter was pulled or
// its driver let it go.
bool GoneError(int error)
{
    return error == EIO || error == ENXIO || error == ENODEV;
}

// Gives the device back. The exclusive-use flag lives on the terminal, not on our descriptor,
// and a pseudo-terminal outlives our descriptor while its other side is open, so it is cleared
// first; otherwise the next Open of the same device would be refused.
void CloseDevice(int fd)
{
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

} // namespace

CSerialPort::CSerialPort() = default;

CSerialPort::~CSerialPort()
{
    if (m_fd >= 0)
        CloseDevice(m_fd);
    m_fd = -1;
}

int CSerialPort::Open(const std::string& portName, int baudRate, int readTimeoutMs)
{
    if (m_fd >= 0)
        return 0;

    // Only a port present now is opened; anything else is refused before any device is touched.
    m_lastOpenErrno = ENOENT;
    m_lastOpenWhy.clear();
    const std::string path = ListedPortPath(portName);
    if (path.empty())
        return 0;
    // A COM number that leads to another adapter than when the run began is not opened: what
    // would be written there would reach an ACU it was not meant for.
    if (std::string change = AdapterChange(PinnedNumber(portName), path); !change.empty()) {
        m_lastOpenErrno = ESTALE;
        m_lastOpenWhy = std::move(change);
        return 0;
    }

    const speed_t speed = BaudConstant(baudRate);
    if (speed == 0) {
        m_lastOpenErrno = EINVAL;
        return 0;
    }

    // Non-blocking, so that opening does not wait for a carrier and reads never block.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_lastOpenErrno = errno; // EACCES: not in the group that owns the device
        return 0;
    }
    bool exclusive = false; // whether we set the exclusive-use flag and must clear it again
    auto fail = [&](int error) {
        if (exclusive)
            CloseDevice(fd);
        else
            ::close(fd);
        m_lastOpenErrno = error;
        return 0;
    };

    if (!::isatty(fd))
        return fail(ENOTTY);
    // The port is ours alone while open: another program holding it makes the open fail.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    exclusive = ::ioctl(fd, TIOCEXCL) == 0;

    const termios tio = LineSettings(speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        return fail(errno);
    if (!LineSettingsTookEffect(fd, speed))
        return fail(EINVAL);
    // DTR and RTS inactive. A pseudo-terminal has no modem lines, so a refusal is not an error.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &lines);
    RequestLowLatency(fd);

    m_fd = fd;
    m_bGone = false;
    if (!SetTimeouts(readTimeoutMs)) {
        CloseDevice(m_fd);
        m_fd = -1;
        m_lastOpenErrno = EINVAL;
        return 0;
    }
    m_lastOpenErrno = 0;
    return 1;
}

// A read of n bytes waits at most timeout ms per byte plus timeout ms in all, and at most
// timeout ms between two received bytes. A negative timeout counts as 0, which returns what has
// already arrived.
int CSerialPort::SetTimeouts(int readTimeoutMs)
{
    if (m_fd < 0)
        return 0;
    m_readTimeout = readTimeoutMs < 0 ? 0 : readTimeoutMs;
    return 1;
}

// A purge that fails because the device went away marks the port gone, as a write or read would.
int CSerialPort::Purge()
{
    if (m_fd < 0)
        return 0;
    if (::tcflush(m_fd, TCIOFLUSH) == 0)
        return 1;
    m_bGone = m_bGone || GoneError(errno);
    return 0;
}

int CSerialPort::PurgeReceived()
{
    if (m_fd < 0)
        return Purge();
    if (::tcflush(m_fd, TCIFLUSH) == 0)
        return 1;
    m_bGone = m_bGone || GoneError(errno);
    return 0;
}

// A port found gone stays so after it is closed, until it is opened again: whoever asks after the
// upload has closed its link still learns why it ended.
int CSerialPort::Close()
{
    if (m_fd >= 0)
        CloseDevice(m_fd);
    m_fd = -1;
    return 1;
}

int CSerialPort::Write(const uint8_t* data, int length)
{
    if (m_fd < 0 || length < 0 || (length > 0 && data == nullptr))
        return 0;
    int done = 0;
    while (done < length) {
        const ssize_t n = ::write(m_fd, data + done, static_cast<size_t>(length - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Output queue full: wait for room, but not for ever.
            pollfd p{m_fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, kWriteStallMs);
            if (r < 0 && errno == EINTR)
                continue;
            if (r > 0 && (p.revents & (POLLERR | POLLHUP)))
                m_bGone = true;
            if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                return 0;
            continue;
        }
        if (n < 0 && GoneError(errno))
            m_bGone = true;
        return 0;
    }
    // The bytes are on the line when Write returns, so the protocols' pauses count from there.
    ::tcdrain(m_fd);
    return 1;
}

int CSerialPort::Read(uint8_t* buffer, int length)
{
    if (m_fd < 0 || length < 0 || (length > 0 && buffer == nullptr))
        return 0;
    const int64_t timeoutUs = static_cast<int64_t>(m_readTimeout) * 1000;
    const int64_t deadline = NowUs() + timeoutUs * length + timeoutUs;
    int64_t lastByte = -1; // time of the last received byte; the gap limit starts with the first
    int got = 0;
    // Wait for input first and read only when some is waiting: a silent line then costs one
    // system call per read, which matters when the protocols poll byte by byte for seconds.
    while (got < length) {
        const int64_t now = NowUs();
        int64_t until = deadline;
        if (lastByte >= 0 && lastByte + timeoutUs < until)
            until = lastByte + timeoutUs;
        pollfd p{m_fd, POLLIN, 0};
        const int r = PollUs(&p, until - now);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return 0; // time is up; a byte that comes later is read by the next call
        if (p.revents & POLLNVAL)
            return 0;
        // Bytes go straight into the caller's buffer: read() writes only the bytes it returns.
        const ssize_t n = ::read(m_fd, buffer + got, static_cast<size_t>(length - got));
        if (n > 0) {
            got += static_cast<int>(n);
            lastByte = NowUs();
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) &&
            !(p.revents & (POLLHUP | POLLERR)))
            continue;
        // The other side hung up or the device was removed (EIO, hang-up, or readable yet
        // empty): nothing more will arrive. The read then takes as long as one from a silent
        // device, so a caller's polling loop that does not ask whether the port is gone does not spin.
        m_bGone = true;
        WaitUntil(deadline);
        return 0;
    }
    return 1;
}

int CSerialPort::GetTimeout() { return m_readTimeout; }

std::string CSerialPort::LastOpenReason() const
{
    if (m_lastOpenErrno == 0)
        return {};
    if (!m_lastOpenWhy.empty())
        return m_lastOpenWhy;
    return std::error_code(m_lastOpenErrno, std::generic_category()).message();
}

// The reply wait on the descriptor itself: one ppoll that ends when a byte is in or the time is
// up, so a reply is seen the moment it lands and a silent line costs one wake-up. A link derived
// from this one that brings its own operations (and so no descriptor here) waits by its Read.
int CSerialPort::ReadByteWithin(uint8_t* byte, int waitMs)
{
    if (m_fd < 0)
        return ReadByteWithinByRead(byte, waitMs);
    if (byte == nullptr)
        return 0;
    const int64_t deadline = NowUs() + static_cast<int64_t>(waitMs > 0 ? waitMs : 0) * 1000;
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        const int r = PollUs(&p, deadline - NowUs());
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || (p.revents & POLLNVAL))
            return 0; // time is up; a byte that comes later is read by the next call
        uint8_t in = 0;
        const ssize_t n = ::read(m_fd, &in, 1);
        if (n == 1) {
            *byte = in;
            return 1;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) &&
            !(p.revents & (POLLHUP | POLLERR)))
            continue;
        // Hang-up or a removed device: the port is gone, and the wait ends at once. The reply
        // waits, its only callers, ask whether the port is gone after every empty wait and stop.
        m_bGone = true;
        return 0;
    }
}
