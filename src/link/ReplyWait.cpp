#include "link/ReplyWait.h"

#include <algorithm>

#include "base/Clock.h"
#include "link/SerialPort.h"

namespace replies {

namespace {

// The time a wait stands for, from the request: the read count as the time its reads take (each
// its pause and a one-byte read, which waits timeout x 1 + timeout ms when nothing comes), unless
// the elapsed-time bound comes no later. On a real port every read takes a little longer than
// its timeout, so when both bounds meet, the elapsed-time bound is the one that ends the wait.
struct Span {
    uint32_t endMs;  // from the request
    End end;         // which bound ends it
};

Span SpanOf(const Bounds& bounds, uint32_t beginMs, int readTimeoutMs)
{
    const uint32_t perRead = bounds.pauseBeforeReadMs + 2u * static_cast<uint32_t>(std::max(readTimeoutMs, 0));
    const uint64_t byCount = uint64_t{beginMs} + uint64_t{perRead} * static_cast<uint64_t>(std::max(bounds.reads, 0));
    if (bounds.windowMs != kNoTimeBound && byCount >= bounds.windowMs)
        return {bounds.windowMs + 1, End::TimeBound}; // the first moment more than windowMs have passed
    return {static_cast<uint32_t>(byCount), End::ReadsUsed};
}

} // namespace

uint32_t WaitSpanMs(const Bounds& bounds, uint32_t beginMs, int readTimeoutMs)
{
    return SpanOf(bounds, beginMs, readTimeoutMs).endMs;
}

End Await(CSerialPort& link, Clock& clock, uint32_t requestMs, const Bounds& bounds,
          std::initializer_list<uint8_t> stopAt, uint8_t& reply, Late late)
{
    const Span span = SpanOf(bounds, ElapsedMs(requestMs, clock.NowMs()), link.GetTimeout());
    End end = End::ReadsUsed;
    // One wait on the link for the whole span. It ends early only for a byte that is not an
    // answer (noise, or a reply this request does not wait for) or on a link whose timeouts are
    // coarse; each such turn uses one of the reads, so a link that fails at once (closed) cannot
    // spin.
    for (int n = 0; n < std::max(bounds.reads, 1); ++n) {
        const uint32_t elapsed = ElapsedMs(requestMs, clock.NowMs());
        if (n > 0 && elapsed >= span.endMs) {
            end = span.end;
            break;
        }
        const int left = elapsed >= span.endMs ? 0 : static_cast<int>(span.endMs - elapsed);
        if (link.ReadByteWithin(&reply, left) &&
            std::find(stopAt.begin(), stopAt.end(), reply) != stopAt.end())
            return End::Answered;
        if (link.Gone())
            return End::PortGone; // no late answer to wait out either
        if (ElapsedMs(requestMs, clock.NowMs()) >= span.endMs)
            end = span.end;
    }
    if (late == Late::Discard)
        Discard(link, clock, span.endMs, std::max(bounds.reads, 1));
    return end;
}

void Discard(CSerialPort& link, Clock& clock, uint32_t windowMs, int maxEmptyWaits)
{
    // Bytes may keep coming until the time is up; a wait that comes back empty before then (a
    // closed link, coarse timeouts) counts, so that this cannot spin.
    const uint32_t begin = clock.NowMs();
    for (int empty = 0; empty < maxEmptyWaits;) {
        const uint32_t elapsed = ElapsedMs(begin, clock.NowMs());
        if (elapsed >= windowMs)
            break;
        uint8_t dropped = 0;
        if (!link.ReadByteWithin(&dropped, static_cast<int>(windowMs - elapsed)))
            ++empty;
        if (link.Gone())
            break;
    }
}

} // namespace replies
