#pragma once
#include <cstdint>

#include "link/ReplyWait.h"

class CSerialPort;
class Clock;

// The single-byte requests that all bootloader generations share in shape.
namespace request {

inline constexpr uint8_t kHandshakeAck = 0xAB;
inline constexpr uint8_t kNewBootloaderAck = 0xBB;

// Purges the link and sets the 1 ms read timeout; false when the link is not open.
bool Prepare(CSerialPort* link);

// Sleeps 10 ms, writes the handshake byte and waits up to 30 reads and 100 ms for 0xAB. `late`:
// Keep when the same request follows at once, so that a late answer counts for it.
bool HandshakeAttempt(CSerialPort& link, Clock& clock, uint8_t request,
                      replies::Late late = replies::Late::Discard);

// Reads for as long as a handshake attempt waits and drops what arrives: after repeated attempts
// that kept late answers, the last one's own answer may still be on its way.
void DropLateHandshakeAnswer(CSerialPort& link, Clock& clock);

// Sleeps 10 ms and writes the execute byte; no reply is awaited. Returns the write result.
int Execute(CSerialPort* link, Clock& clock, uint8_t request);

} // namespace request
