#include "upload/BlockTransfer.h"

#include <algorithm>
#include <array>

#include "base/Clock.h"
#include "image/Scramble.h"
#include "link/ReplyWait.h"
#include "link/SerialPort.h"

namespace transfer {

// The five bootloader generations side by side.
// clang-format off
const Rules kR7{.name = "R7",
    .command = Address::AorB, .checksumStart = 0x00, .blockNumberInChecksum = false, .term58 = Term58::Never, .fill = 0xFF,
    .pauseBeforePacketMs = 0, .replyReads = 300, .replyWindowMs = 500,
    .pauseAfterFailureMs = {0, 0}, .pauseAfterBlockMs = 20, .failureLimit = {10, 10}, .probeMode = false,
    .eraseRequest = Address::AorB, .eraseWait = EraseWait::Once, .eraseMapping = EraseMapping::ErasedOnly};
const Rules kR7X{.name = "R7_X",
    .command = Address::AorB, .checksumStart = 0xAF, .blockNumberInChecksum = true, .term58 = Term58::Always, .fill = 0x00,
    .pauseBeforePacketMs = 0, .replyReads = 100, .replyWindowMs = 200,
    .pauseAfterFailureMs = {0, 0}, .pauseAfterBlockMs = 0, .failureLimit = {10, 2}, .probeMode = true,
    .eraseRequest = Address::AorB, .eraseWait = EraseWait::Repeated, .eraseMapping = EraseMapping::AllButFailed};
const Rules kAntJ{.name = "ANT_J",
    .command = Address::Target, .checksumStart = 0x00, .blockNumberInChecksum = false, .term58 = Term58::Never, .fill = 0xFF,
    .pauseBeforePacketMs = 0, .replyReads = 300, .replyWindowMs = 500,
    .pauseAfterFailureMs = {500, 500}, .pauseAfterBlockMs = 20, .failureLimit = {10, 10}, .probeMode = false,
    .eraseRequest = Address::Target, .eraseWait = EraseWait::Once, .eraseMapping = EraseMapping::ErasedOnly};
const Rules kAntL{.name = "ANT_L",
    .command = Address::Target, .checksumStart = 0x0F, .blockNumberInChecksum = true, .term58 = Term58::ProbeOnly, .fill = 0xFF,
    .pauseBeforePacketMs = 10, .replyReads = 300, .replyWindowMs = 500,
    .pauseAfterFailureMs = {1000, 500}, .pauseAfterBlockMs = 0, .failureLimit = {10, 2}, .probeMode = true,
    .eraseRequest = Address::Target, .eraseWait = EraseWait::Once, .eraseMapping = EraseMapping::ErasedOnly};
const Rules kRouted{.name = "CLoader",
    .command = Address::Routed, .checksumStart = 0x0F, .blockNumberInChecksum = true, .term58 = Term58::Always, .fill = 0x00,
    .pauseBeforePacketMs = 0, .replyReads = 300, .replyWindowMs = 500,
    .pauseAfterFailureMs = {500, 500}, .pauseAfterBlockMs = 20, .failureLimit = {10, 10}, .probeMode = false,
    .eraseRequest = Address::Target, .eraseWait = EraseWait::Once, .eraseMapping = EraseMapping::ErasedOnly};
// clang-format on

namespace {

constexpr uint8_t kAccepted = result::kWritten;
constexpr uint8_t kLibraryPageWritten = 0xE3;
constexpr uint8_t kRequestBlock = 0xF;
constexpr uint8_t kRequestErase = 0xD;
constexpr int kEraseReads = 100;
constexpr int kEraseRounds = 10;
constexpr uint32_t kEraseRoundPauseMs = 100;

void Pause(Clock& clock, uint32_t ms)
{
    if (ms > 0)
        clock.SleepMs(ms);
}

// Block b of the image as a 260-byte packet: command, block number (high, low), 256 data bytes
// (scrambled from block 1 on, fill beyond the image), checksum.
void BuildPacket(const Rules& rules, uint8_t command, const uint8_t* image, int length, int block, bool probe,
                 std::array<uint8_t, kPacketSize>& packet)
{
    packet[0] = command;
    packet[1] = static_cast<uint8_t>(block >> 8);
    packet[2] = static_cast<uint8_t>(block & 0xFF);
    uint32_t sum = rules.checksumStart;
    if (rules.blockNumberInChecksum)
        sum += packet[1] + packet[2];
    for (int i = 0; i < kBlockSize; ++i) {
        const int position = block * kBlockSize + i;
        uint8_t byte = rules.fill;
        if (position < length) {
            byte = image[position];
            if (block != 0)
                byte = static_cast<uint8_t>(byte + ScrambleKeyByte(block, i));
        }
        packet[3 + i] = byte;
        sum += byte;
    }
    if (rules.term58 == Term58::Always || (rules.term58 == Term58::ProbeOnly && probe))
        sum += 0x58;
    packet[kPacketSize - 1] = static_cast<uint8_t>(sum);
}

} // namespace

int RequestByte(Address address, int target, int port, uint8_t nibble)
{
    int code = 0;
    switch (address) {
    case Address::AorB:
        code = target == 0 ? 0xA : 0xB;
        break;
    case Address::Target:
        code = target;
        break;
    case Address::Routed:
        code = RoutingCode(port, target);
        if (code < 0)
            return -1;
        break;
    }
    return ((code << 4) | nibble) & 0xFF;
}

uint8_t Erase(const Rules& rules, R7::CLoader& loader, int target)
{
    const int request = RequestByte(rules.eraseRequest, target, 0, kRequestErase);
    if (!loader.link || request < 0)
        return result::kEraseFailed;
    CSerialPort& link = *loader.link;
    Clock& clock = *loader.env.clock;
    const uint8_t byte = static_cast<uint8_t>(request);

    if (rules.eraseWait == EraseWait::Once) {
        // Nothing that arrived before the request answers it. Only what was received is dropped:
        // the last block packet may still be on its way out.
        link.PurgeReceived();
        link.Write(&byte, 1);
        const uint32_t sentAt = clock.NowMs();
        link.SetTimeouts(1);
        uint8_t answer = kNoReply;
        const replies::End end = replies::Await(link, clock, sentAt, {kEraseReads}, {result::kEepromErased}, answer);
        return end == replies::End::Answered ? result::kEepromErased : result::kEraseFailed;
    }

    // Every round purges the line and asks again, so an answer that is late for one round is the
    // answer to the same request in the next; only after the last round is a late one dropped.
    link.SetTimeouts(1);
    uint8_t answer = kNoReply;
    for (int round = 0; round < kEraseRounds; ++round) {
        link.Purge();
        link.Write(&byte, 1);
        const uint32_t sentAt = clock.NowMs();
        clock.SleepMs(kEraseRoundPauseMs);
        const replies::Late late = round + 1 < kEraseRounds ? replies::Late::Keep : replies::Late::Discard;
        if (replies::Await(link, clock, sentAt, {1}, {result::kEepromErased, result::kEraseFailed}, answer, late) ==
            replies::End::Answered)
            break;
    }
    return answer;
}

uint8_t MapEraseAnswer(const Rules& rules, uint8_t answer)
{
    if (rules.eraseMapping == EraseMapping::AllButFailed)
        return answer == result::kEraseFailed ? result::kEraseFailed : kAccepted;
    return answer == result::kEepromErased ? kAccepted : result::kEraseFailed;
}

uint8_t Run(const Rules& rules, R7::CLoader& loader, int target, int port, Progress* progress, bool probeRequested)
{
    if (loader.imageLength <= 0)
        return result::kEmptyImage;
    const int command = RequestByte(rules.command, target, port, kRequestBlock);
    if (!loader.link || command < 0)
        return kNoReply;

    CSerialPort& link = *loader.link;
    Clock& clock = *loader.env.clock;
    const bool probe = probeRequested && rules.probeMode;
    const int length = std::min(loader.imageLength, kImageCapacity);

    link.Purge(); // the transfer begins on empty queues (its result is not tested)
    loader.blockCount = length / kBlockSize + 1;
    const int total = loader.blockCount + loader.blockCount % 2;
    if (progress)
        progress->SetRange(0, total);

    const int failureLimit = static_cast<int>(rules.failureLimit(probe));
    int failures = 0;
    int block = 0;
    int firstUnsent = 0; // blocks below it have gone out before
    loader.counts = {};
    uint8_t reply = kNoReply;
    std::array<uint8_t, kPacketSize> packet{};
    while (block < total) {
        BuildPacket(rules, static_cast<uint8_t>(command), loader.image.get(), length, block, probe, packet);
        Pause(clock, rules.pauseBeforePacketMs);
        // A byte that arrived before the packet goes out cannot be its answer (a second answer to
        // the packet before, or one that came after its wait and the drain): dropped here, as the
        // page upload does before every page. Only what was received is dropped: the packet
        // before may still be on its way out.
        link.PurgeReceived();
        const bool written = link.Write(packet.data(), kPacketSize) != 0;
        // Only a packet whose write succeeded counts as sent (and as sent again).
        if (written) {
            ++loader.counts.sent;
            loader.counts.resent += block < firstUnsent ? 1 : 0;
            firstUnsent = std::max(firstUnsent, block + 1);
        }
        const uint32_t sentAt = clock.NowMs();
        // The window's waiting messages (a repaint among them) go while the device works on the
        // packet, inside its reply window: never between an answer and the next packet.
        loader.env.pump->Pump();
        link.SetTimeouts(1);
        reply = kNoReply;
        if (written)
            replies::Await(link, clock, sentAt, {rules.replyReads, rules.replyWindowMs},
                           {kAccepted, result::kChecksumError, result::kWritingError, result::kOtherFailure}, reply);
        else // a packet that did not go out has no answer: whatever comes meanwhile answers another
            replies::Discard(link, clock, rules.replyWindowMs + 1, rules.replyReads);

        // A port that is gone answers nothing more: the transfer ends now, not after its retries.
        if (link.Gone())
            break;
        if (reply == kAccepted) {
            // The failure count belongs to the current pair: a whole accepted pair clears it.
            if (block % 2 == 1)
                failures = 0;
            if (progress)
                progress->SetPos(block + 1);
            ++block;
        } else {
            if (progress)
                progress->SetPos(block);
            ++failures;
            block -= block % 2; // the pair is sent again from its even block
            if (failures >= failureLimit)
                break;
            Pause(clock, rules.pauseAfterFailureMs(probe));
        }
        Pause(clock, rules.pauseAfterBlockMs);
        if (probe)
            break; // a probe ends with the first answer to block 0
    }

    // The last byte received is the result of a failed transfer. A stray 0xE3 or 0xE6 (the answers
    // to a library page and to an erase) would then read as success to a caller that counts every
    // upload's success codes together, so it ends as "other failure", whose text is the same.
    if (reply == kLibraryPageWritten || reply == result::kEepromErased)
        reply = result::kOtherFailure;
    if (loader.eraseAfterWrite && reply == kAccepted)
        reply = MapEraseAnswer(rules, Erase(rules, loader, target));
    if (progress)
        progress->SetPos(0);
    return reply;
}

} // namespace transfer
