#include "upload/Requests.h"

#include "base/Clock.h"
#include "link/SerialPort.h"
#include "link/ReplyWait.h"
#include "upload/Loader.h"

namespace request {

namespace {
constexpr uint32_t kPauseBeforeRequestMs = 10;
constexpr int kHandshakeReads = 30;
constexpr uint32_t kHandshakeWindowMs = 100;
} // namespace

bool Prepare(CSerialPort* link)
{
    if (!link || !link->Purge())
        return false;
    link->SetTimeouts(1);
    return true;
}

bool HandshakeAttempt(CSerialPort& link, Clock& clock, uint8_t request, replies::Late late)
{
    clock.SleepMs(kPauseBeforeRequestMs);
    if (!link.Write(&request, 1)) {
        // A request that did not go out has no answer. What comes meanwhile answers an earlier
        // request: the same one when it is repeated at once (the next attempt may take it),
        // otherwise it is dropped, as after a wait that went unanswered.
        if (late == replies::Late::Discard)
            DropLateHandshakeAnswer(link, clock);
        return false;
    }
    const uint32_t sentAt = clock.NowMs();
    uint8_t answer = result::kNoReply;
    return replies::Await(link, clock, sentAt, {kHandshakeReads, kHandshakeWindowMs}, {kHandshakeAck}, answer,
                          late) ==
           replies::End::Answered;
}

void DropLateHandshakeAnswer(CSerialPort& link, Clock& clock)
{
    replies::Discard(link, clock, replies::WaitSpanMs({kHandshakeReads, kHandshakeWindowMs}, 0, link.GetTimeout()),
                     kHandshakeReads);
}

int Execute(CSerialPort* link, Clock& clock, uint8_t request)
{
    clock.SleepMs(kPauseBeforeRequestMs);
    if (!link)
        return 0;
    return link->Write(&request, 1);
}

} // namespace request
