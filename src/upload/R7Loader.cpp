#include "base/Clock.h"
#include "link/SerialPort.h"
#include "upload/BlockTransfer.h"
#include "upload/Loader.h"
#include "upload/Requests.h"

// The oldest bootloader generation: targets 0 and 1 only, addressed as 0xA / 0xB (0xC for the
// handshake of target 1).
namespace R7 {

CLoader::CLoader(CSerialPort* link) : image(new uint8_t[kImageCapacity]()), link(link) {}

CLoader::~CLoader() = default;

int CLoader::SendExecute(int)
{
    return request::Execute(link, *env.clock, 0xAC);
}

bool CLoader::Handshake(int target)
{
    if (!request::Prepare(link))
        return false;
    return request::HandshakeAttempt(*link, *env.clock, target == 0 ? 0xAA : 0xCA);
}

uint8_t CLoader::UploadImage(int target, Progress* progress)
{
    return transfer::Run(transfer::kR7, *this, target, 0, progress, false);
}

} // namespace R7
