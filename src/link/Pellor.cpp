#include "link/SerialPort.h"

#include "base/Prompt.h"

#ifdef _WIN32
#include <winsock2.h>
#endif

// The console's link object keeps its own name and its seven operations; each operation is the
// serial port's. On Windows it also holds the socket library for its lifetime.
CSerialPortPellor::CSerialPortPellor() : CSerialPortPellor(DefaultPrompt()) {}

bool SocketVersionAccepted(int startResult, uint16_t version)
{
    return startResult == 0 && (version & 0xFF) == 2 && (version >> 8) == 2;
}

#ifdef _WIN32
CSerialPortPellor::CSerialPortPellor(Prompt& prompt)
{
    WSADATA data{};
    const int started = ::WSAStartup(MAKEWORD(2, 2), &data);
    m_bSocketsStarted = SocketVersionAccepted(started, data.wVersion);
    if (!m_bSocketsStarted) {
        prompt.Show("Incorrect version of WS2_32.dll found", "Error", PromptIcon::Stop, PromptButtons::Ok);
        if (started == 0)
            ::WSACleanup(); // started, but not with version 2.2
    }
}
CSerialPortPellor::~CSerialPortPellor()
{
    if (m_bSocketsStarted)
        ::WSACleanup();
    CSerialPort::Close();
}
#else
CSerialPortPellor::CSerialPortPellor(Prompt&) {}
CSerialPortPellor::~CSerialPortPellor() { CSerialPort::Close(); }
#endif

int CSerialPortPellor::Open(const std::string& portName, int baudRate, int readTimeoutMs)
{
    return CSerialPort::Open(portName, baudRate, readTimeoutMs);
}
int CSerialPortPellor::SetTimeouts(int readTimeoutMs) { return CSerialPort::SetTimeouts(readTimeoutMs); }
int CSerialPortPellor::Purge() { return CSerialPort::Purge(); }
int CSerialPortPellor::Close() { return CSerialPort::Close(); }
int CSerialPortPellor::Write(const uint8_t* data, int length) { return CSerialPort::Write(data, length); }
int CSerialPortPellor::Read(uint8_t* buffer, int length) { return CSerialPort::Read(buffer, length); }
int CSerialPortPellor::GetTimeout() { return CSerialPort::GetTimeout(); }
