#include "upload/BlockTransfer.h"
#include "upload/Loader.h"

// The R7 bootloader's newer generation: checksum over block number and a 0x58 term, fill 0x00,
// a shorter reply wait, probe mode, and an erase request that is repeated until answered.
namespace R7_X {

uint8_t CLoader::UploadImageProbed(int target, Progress* progress, int* probeFlag)
{
    return transfer::Run(transfer::kR7X, *this, target, 0, progress, probeFlag && *probeFlag == 1);
}

} // namespace R7_X
