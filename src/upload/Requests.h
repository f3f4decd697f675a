#pragma once
#include <cstdint>

class CSerialPort;
class Clock;

// The single-byte requests that all bootloader generations share in shape.
namespace request {

inline constexpr uint8_t kHandshakeAck = 0xAB;
inline constexpr uint8_t kNewBootloaderAck = 0xBB;

// Purges the link and sets the 1 ms read timeout; false when the link is not open.
bool Prepare(CSerialPort* link);

// Sleeps 10 ms, writes the handshake byte and waits up to 30 reads and 100 ms for 0xAB.
bool HandshakeAttempt(CSerialPort& link, Clock& clock, uint8_t request);

// Sleeps 10 ms and writes the execute byte; no reply is awaited. Returns the write result.
int Execute(CSerialPort* link, Clock& clock, uint8_t request);

} // namespace request
