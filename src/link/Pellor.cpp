#include "link/SerialPort.h"

// The console's link object keeps its own name and its seven operations; on this platform there
// is no socket library to start, so each operation is the serial port's.
CSerialPortPellor::CSerialPortPellor() = default;
CSerialPortPellor::~CSerialPortPellor() { CSerialPort::Close(); }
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
