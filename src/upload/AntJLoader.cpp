#include "link/SerialPort.h"
#include "upload/BlockTransfer.h"
#include "upload/Loader.h"
#include "upload/Requests.h"

// The J family's bootloader: requests carry the target index as processor code.
namespace ANT_J {

int CLoader::SendExecute(int target)
{
    return request::Execute(link, *env.clock, static_cast<uint8_t>((target << 4) | 0x0C));
}

bool CLoader::Handshake(int target)
{
    if (!request::Prepare(link))
        return false;
    return request::HandshakeAttempt(*link, *env.clock, static_cast<uint8_t>((target << 4) | 0x0A));
}

uint8_t CLoader::UploadImage(int target, Progress* progress)
{
    return transfer::Run(transfer::kAntJ, *this, target, 0, progress, false);
}

} // namespace ANT_J
