// The reply wait of a link, made of the seven operations alone, for every link that does not wait
// on its device directly.
#include "link/SerialPort.h"

int CSerialPort::ReadByteWithinByRead(uint8_t* byte, int waitMs)
{
    // A one-byte read waits up to timeout x 1 + timeout ms and returns as soon as the byte is in.
    // A timeout of 0 would mean "wait for ever" to some drivers, so it is at least 1 ms.
    const int previous = GetTimeout();
    const int timeout = waitMs > 1 ? (waitMs + 1) / 2 : 1;
    SetTimeouts(timeout);
    const int got = Read(byte, 1);
    SetTimeouts(previous);
    return got;
}
