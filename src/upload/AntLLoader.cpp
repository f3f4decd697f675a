#include "link/SerialPort.h"
#include "upload/BlockTransfer.h"
#include "upload/Loader.h"
#include "upload/Requests.h"

// The L family's bootloader: a pause before every packet, probe mode, and a three-fold wake-up.
namespace ANT_L {

uint8_t CLoader::UploadImageProbed(int target, Progress* progress, int* probeFlag)
{
    return transfer::Run(transfer::kAntL, *this, target, 0, progress, probeFlag && *probeFlag == 1);
}

bool CLoader::WakeTarget(int target)
{
    if (!request::Prepare(link))
        return false;
    // The bootloader may need the first requests to wake up; only the last answer counts. The
    // attempts follow each other at once, so an answer that is late for one is the answer the
    // next one waits for; only after the last is a late answer dropped. When an earlier attempt
    // went unanswered, the answer the last one read may have been an earlier attempt's, with its
    // own still to come: that one is dropped too.
    constexpr int kAttempts = 3;
    bool answered = false;
    bool missed = false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const bool last = attempt + 1 == kAttempts;
        answered = request::HandshakeAttempt(*link, *env.clock, static_cast<uint8_t>((target << 4) | 0x0A),
                                             last ? replies::Late::Discard : replies::Late::Keep);
        if (last && answered && missed)
            request::DropLateHandshakeAnswer(*link, *env.clock);
        missed = missed || !answered;
    }
    return answered;
}

} // namespace ANT_L
