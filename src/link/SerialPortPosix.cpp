// CSerialPort on POSIX termios: raw mode, 8 data bits, no parity, two stop bits, no flow
// control, DTR and RTS held inactive. Read timeouts are done with poll() at millisecond
// resolution, since termios' VTIME only counts tenths of a second.
#include "link/SerialPort.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

speed_t BaudConstant(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return 0;
    }
}

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

CSerialPort::CSerialPort() = default;

CSerialPort::~CSerialPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int CSerialPort::Open(const std::string& portName, int baudRate, int readTimeoutMs)
{
    if (m_fd >= 0)
        return 0;

    std::vector<unsigned> numbers;
    std::vector<std::string> descriptions;
    if (!EnumerateSerialPorts(numbers, descriptions) || numbers.empty())
        return 0;
    unsigned number = 0;
    bool listed = false;
    for (unsigned n : numbers)
        if (portName == "COM" + std::to_string(n)) {
            number = n;
            listed = true;
            break;
        }
    if (!listed)
        return 0;
    const std::string path = SerialPortPath(number);
    if (path.empty())
        return 0;

    const speed_t speed = BaudConstant(baudRate);
    if (speed == 0)
        return 0;

    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_lastOpenErrno = errno;
        return 0;
    }
    // Exclusive use, like an unshared open of a COM port.
    ::ioctl(fd, TIOCEXCL);

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        m_lastOpenErrno = errno;
        ::close(fd);
        return 0;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CRTSCTS);
    tio.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP | IGNPAR | PARMRK);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        m_lastOpenErrno = errno;
        ::close(fd);
        return 0;
    }
    // DTR and RTS inactive (not every device has modem lines; a pseudo-terminal has none).
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &lines);

    m_fd = fd;
    m_lastOpenErrno = 0;
    if (!SetTimeouts(readTimeoutMs)) {
        ::close(m_fd);
        m_fd = -1;
        return 0;
    }
    return 1;
}

int CSerialPort::SetTimeouts(int readTimeoutMs)
{
    if (m_fd < 0)
        return 0;
    m_readTimeout = readTimeoutMs < 0 ? 0 : readTimeoutMs;
    return 1;
}

int CSerialPort::Purge()
{
    if (m_fd < 0)
        return 0;
    return ::tcflush(m_fd, TCIOFLUSH) == 0 ? 1 : 0;
}

int CSerialPort::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    return 1;
}

int CSerialPort::Write(const uint8_t* data, int length)
{
    if (m_fd < 0 || length < 0)
        return 0;
    int done = 0;
    while (done < length) {
        ssize_t n = ::write(m_fd, data + done, static_cast<size_t>(length - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{m_fd, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                return 0;
            continue;
        }
        return 0;
    }
    ::tcdrain(m_fd);
    return 1;
}

int CSerialPort::Read(uint8_t* buffer, int length)
{
    if (m_fd < 0 || length < 0)
        return 0;
    // Total wait: timeout per requested byte plus one timeout.
    const int64_t deadline = NowMs() + static_cast<int64_t>(m_readTimeout) * length + m_readTimeout;
    int got = 0;
    while (got < length) {
        uint8_t byte;
        ssize_t n = ::read(m_fd, &byte, 1);
        if (n == 1) {
            buffer[got++] = byte;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return 0;
        const int64_t left = deadline - NowMs();
        if (left <= 0)
            return 0;
        pollfd p{m_fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return 0;
        if (p.revents & (POLLERR | POLLNVAL))
            return 0;
        if ((p.revents & POLLHUP) && !(p.revents & POLLIN)) {
            // The other end is gone; wait out the timeout rather than spin.
            ::poll(nullptr, 0, static_cast<int>(left));
            return 0;
        }
    }
    return 1;
}

int CSerialPort::GetTimeout() { return m_readTimeout; }
