/*
 * Opens and closes the serial link, identifies a bootloader's generation, starts routed uploads
 * and holds the image that uploads send. Identification maps port and target to two processor
 * codes, purges the link, sends a two-byte request and waits for one of two acknowledgements.
 * SetImage and ClearImage keep imageLength, checksum, imageText and blockCount in step.
 */
#include "upload/Loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/Clock.h"
#include "image/Scramble.h"
#include "link/ReplyWait.h"
#include "link/SerialPort.h"
#include "upload/BlockTransfer.h"
#include "upload/Requests.h"

// Processor code by [port][target]: PC Port MAIN, PCU, STAB, POL, USB; DN Port GYRO, MODEM, USBL.
const uint8_t kRoutingTable[2][5] = {
    {0x0, 0x1, 0x2, 0x2, 0xF},
    {0x1, 0x2, 0x3, 0x0, 0x0},
};

// Port 1, target 2 gives 0x3; a port outside 0-1 or a target outside 0-4 gives -1 instead of
// reading past the table.
int RoutingCode(int port, int target)
{
    if (port < 0 || port > 1 || target < 0 || target > 4)
        return -1;
    return kRoutingTable[port][target];
}

namespace {

// The two processor codes of the bootloader identification request by [port][target].
struct IdentificationCodes {
    uint8_t first;
    uint8_t second;
};
// Each pair becomes the high nibbles of the request bytes ending in 0xA and 0xB: port 0, target 3
// gives {1, 1}, sent as 0x1A 0x1B.
constexpr IdentificationCodes kIdentificationTable[2][5] = {
    {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {0, 0}},
    {{0, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 0}},
};

constexpr uint32_t kPauseBeforeIdentifyMs = 10;
constexpr uint32_t kPauseBeforeAnswerMs = 30;
constexpr int kIdentifyReads = 10;
constexpr uint32_t kIdentifyWindowMs = 100;
constexpr uint32_t kPauseBeforeReadMs = 1;
constexpr replies::Bounds kIdentifyBounds{kIdentifyReads, kIdentifyWindowMs, kPauseBeforeReadMs};

// How long, from the request, an identification waits on this link for its answer.
uint32_t IdentifyWaitMs(CSerialPort& link)
{
    // The span takes in the 30 ms pause and the link's current read timeout, so it is computed per
    // call.
    return replies::WaitSpanMs(kIdentifyBounds, kPauseBeforeAnswerMs, link.GetTimeout());
}
constexpr int kReadTimeoutMs = 1;

} // namespace

int CLoader::ClosePort()
{
    if (link)
        link->Close();
    return 1;
}

bool CLoader::OpenPort(int portNumber, int baudRate)
{
    if (!link)
        return false;
    char name[32];
    std::snprintf(name, sizeof name, "COM%d", portNumber);
    return link->Open(name, baudRate, kReadTimeoutMs) != 0;
}

int CLoader::SendExecute(int target)
{
    // The target goes in the high nibble: target 2 sends 0x2C, where R7 always sends 0xAC.
    return request::Execute(link, *env.clock, static_cast<uint8_t>((target << 4) | 0x0C));
}

int CLoader::IdentifyBootloader(int target, int port)
{
    return Identify(target, port, replies::Late::Discard);
}

int CLoader::IdentifyBootloaderKeepingLate(int target, int port)
{
    return Identify(target, port, replies::Late::Keep);
}

void CLoader::DropLateIdentifyAnswer()
{
    // Only after a successful purge: reads through one whole identification wait, up to 10 bytes,
    // so a kept late answer is not taken for a later reply.
    if (link && link->Purge())
        replies::Discard(*link, *env.clock, IdentifyWaitMs(*link), kIdentifyReads);
}

int CLoader::Identify(int target, int port, replies::Late late)
{
    if (port < 0 || port > 1 || target < 0 || target > 4)
        return -1;
    if (!request::Prepare(link))
        return -1;
    Clock& clock = *env.clock;
    clock.SleepMs(kPauseBeforeIdentifyMs);
    const IdentificationCodes codes = kIdentificationTable[port][target];
    const uint8_t requestBytes[2] = {static_cast<uint8_t>((codes.first << 4) | 0x0A),
                                     static_cast<uint8_t>((codes.second << 4) | 0x0B)};
    if (!link->Write(requestBytes, 2)) {
        // Not sent, so nothing that comes answers it (see request::HandshakeAttempt).
        if (late == replies::Late::Discard)
            replies::Discard(*link, clock, IdentifyWaitMs(*link), kIdentifyReads);
        return -1;
    }

    const uint32_t start = clock.NowMs();
    clock.SleepMs(kPauseBeforeAnswerMs);
    uint8_t answer = result::kNoReply;
    replies::Await(*link, clock, start, kIdentifyBounds, {request::kHandshakeAck, request::kNewBootloaderAck}, answer,
                   late);
    // 0xAB means the old bootloader, 0xBB the new one; the preset 0x30 or any other byte gives -1.
    if (answer == request::kHandshakeAck)
        return 0;
    if (answer == request::kNewBootloaderAck)
        return 1;
    return -1;
}

uint8_t CLoader::UploadImageRouted(int target, int port, Progress* progress)
{
    return transfer::Run(transfer::kRouted, *this, target, port, progress, false);
}

void CLoader::SetImageFromScrambled(const std::string& scrambledImage)
{
    if (progressControl) {
        progressControl->SetRange(0, 100);
        progressControl->SetPos(0);
    }
    // Oversized input is dropped whole and marks the image "ERROR"; the bar reaches 100 either
    // way.
    if (scrambledImage.size() > static_cast<size_t>(kImageCapacity)) {
        // Larger than the image buffer: nothing of it is kept.
        ClearImage("ERROR");
    } else {
        int percent = 0;
        uint16_t sum = 0;
        const std::string plain = ScrambleImage(scrambledImage, &sum, &percent, false);
        SetImage(plain, sum, eraseAfterWrite);
    }
    if (progressControl)
        progressControl->SetPos(100);
}

void CLoader::SetImage(const std::string& plainImage, uint16_t imageChecksum, int erase)
{
    if (plainImage.size() > static_cast<size_t>(kImageCapacity)) {
        ClearImage("ERROR");
        return;
    }
    // Zeroing the whole buffer first leaves nothing of an earlier, longer image past the new
    // length.
    std::memset(image.get(), 0, kImageCapacity);
    std::memcpy(image.get(), plainImage.data(), plainImage.size());
    imageLength = static_cast<int>(plainImage.size());
    checksum = imageChecksum;
    imageText.clear();
    eraseAfterWrite = erase;
    // An empty image has 1 block, and one exactly a block long has 2, in step with ClearImage's 1.
    blockCount = imageLength / kBlockSize + 1;
}

void CLoader::ClearImage(const std::string& text)
{
    // The buffer keeps its bytes; only length, checksum and block count say there is no image.
    imageText = text;
    imageLength = 0;
    checksum = 0;
    blockCount = 1;
}
