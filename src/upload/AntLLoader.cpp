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
    // The bootloader may need the first requests to wake up; only the last answer counts.
    bool answered = false;
    for (int attempt = 0; attempt < 3; ++attempt)
        answered = request::HandshakeAttempt(*link, *env.clock, static_cast<uint8_t>((target << 4) | 0x0A));
    return answered;
}

} // namespace ANT_L
