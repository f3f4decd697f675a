#pragma once
#include <cstdint>
#include <initializer_list>

class CSerialPort;
class Clock;

// The one-byte reply waits of the bootloader and library protocols. A request is answered by one
// byte that names no request, so a wait that ends without its answer goes on reading for as long
// again and drops what arrives: an answer that comes after its window is then never taken for
// the answer to the next request. A device that answers in time never meets that extra wait.
namespace replies {

inline constexpr uint32_t kNoTimeBound = 0xFFFFFFFF;

// The bounds of one wait as the protocols state them: up to `reads` single-byte reads, each
// after a pause of pauseBeforeReadMs, and no read begun once more than windowMs have passed
// since the request was written. The wait itself is one timed wait on the link that ends the
// moment a byte lands; the read count stands for the time those reads take.
struct Bounds {
    int reads;
    uint32_t windowMs = kNoTimeBound;
    uint32_t pauseBeforeReadMs = 0;
};

// Why a wait ended.
enum class End {
    Answered,  // one of the awaited bytes arrived
    ReadsUsed, // the read count ran out
    TimeBound, // more than windowMs passed since the request
    PortGone,  // the port went away (adapter pulled): nothing more can come
};

// What happens after a wait that ended without its answer.
enum class Late {
    Discard, // read on for one more window of the request and drop what arrives
    Keep,    // leave it to the caller (the same request is repeated at once)
};

// Waits for one of stopAt. `reply` holds the byte last received and is left as the caller preset
// it when nothing came. requestMs: the clock reading when the request went out.
End Await(CSerialPort& link, Clock& clock, uint32_t requestMs, const Bounds& bounds,
          std::initializer_list<uint8_t> stopAt, uint8_t& reply, Late late = Late::Discard);

// How long a wait with these bounds lasts, from the request, when nothing comes: beginMs is when
// its reads begin, readTimeoutMs the link's read timeout.
uint32_t WaitSpanMs(const Bounds& bounds, uint32_t beginMs, int readTimeoutMs);

// Reads for windowMs from now and drops whatever arrives; ends early after maxEmptyWaits waits
// that came back empty before their time (a closed link).
void Discard(CSerialPort& link, Clock& clock, uint32_t windowMs, int maxEmptyWaits);

} // namespace replies
