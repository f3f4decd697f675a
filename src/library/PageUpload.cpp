// Writing the page image into the ACU's EEPROM: one 68-byte packet per used page, each
// acknowledged by one byte. The families differ only in their PageWriteRules.
#include <algorithm>
#include <array>
#include <cstring>

#include "library/EEPROMLoader.h"
#include "library/LibraryTexts.h"
#include "link/ReplyWait.h"
#include "link/SerialPort.h"

using namespace library;

namespace {
constexpr uint8_t kFirmwareWritten = 0xE0;
constexpr uint8_t kEepromErased = 0xE6;
} // namespace

namespace R7Q {

uint8_t CEEPROMLoader::UploadWith(const PageWriteRules& rules, Progress* progress)
{
    NullProgress unseen;
    if (!progress)
        progress = &unseen;
    // The bar counts the pages the library uses: unused ones are passed over without a packet.
    progress->SetRange(0, UsedPageCount());
    int pagesDone = 0; // used pages written so far
    int failures = 0;
    uint8_t reply = kNoReply; // stays when no page is used: nothing is sent, "Unknown Error"
    int firstUnsent = 0; // pages below it have been sent before
    m_counts = {};
    for (int page = 0; page < kPageCount; ++page) {
        if (m_bPageUsed[page]) {
            bool wentOut = false;
            reply = WriteWith(rules, page * kPageSize, m_pPage[page].data(), &wentOut);
            // Only a page whose write succeeded counts as sent (and as sent again).
            if (wentOut) {
                ++m_counts.sent;
                m_counts.resent += page < firstUnsent ? 1 : 0;
                firstUnsent = std::max(firstUnsent, page + 1);
            }
            if (reply != kWritten) {
                // A port that is gone takes no more pages: the upload ends now, not after its retries.
                if (rules.stopAtFirstFailure || (m_pSerial && m_pSerial->Gone()))
                    return reply;
                // The count covers the whole upload: a later success does not reset it.
                if (++failures >= kFailureLimit)
                    break;
                progress->SetPos(pagesDone);
                --page; // the same page again
                continue;
            }
            progress->SetPos(++pagesDone);
        }
    }
    return reply;
}

uint8_t CEEPROMLoader::WriteWith(const PageWriteRules& rules, int address, const uint8_t* data, bool* wentOut)
{
    CSerialPort* link = m_pSerial;
    if (!link)
        return kNoAck;
    link->Purge();

    std::array<uint8_t, kPacketSize> packet{};
    packet[0] = rules.command;
    packet[1] = static_cast<uint8_t>(address >> 8);
    packet[2] = static_cast<uint8_t>(address);
    std::memcpy(&packet[3], data, kPageSize);
    uint8_t sum = 0;
    for (int i = rules.checksumFrom; i < kPacketSize - 1; ++i)
        sum = static_cast<uint8_t>(sum + packet[static_cast<size_t>(i)]);
    packet[kPacketSize - 1] = sum;
    const bool written = link->Write(packet.data(), kPacketSize) != 0;
    if (wentOut)
        *wentOut = written;

    link->SetTimeouts(1);
    uint8_t reply = kNoReply;
    const uint32_t start = env.clock->NowMs();
    // The window's waiting messages go while the ACU writes the page, inside its reply window:
    // never between an answer and the next packet.
    env.pump->Pump();
    const replies::Bounds bounds{kReplyReads, rules.timeBound ? kReplyWindowMs : replies::kNoTimeBound};
    if (!written) {
        // A page that did not go out has no answer: whatever comes meanwhile answers another.
        replies::Discard(*link, *env.clock, 2 * kReplyReads, kReplyReads);
        return kNoAck;
    }
    switch (replies::Await(*link, *env.clock, start, bounds, {kWritten}, reply)) {
    case replies::End::Answered: return reply;
    case replies::End::TimeBound:
        // The last byte received stands for the answer, but never a stray 0xE0 or 0xE6 (a block's
        // and an erase's answer): counted with every upload's success codes, it would read as written.
        if (rules.noAckOnTimeBound || reply == kFirmwareWritten || reply == kEepromErased)
            return kNoAck;
        return reply;
    case replies::End::ReadsUsed:
    case replies::End::PortGone: break;
    }
    return kNoAck;
}

uint8_t CEEPROMLoader::UploadPages(Progress* progress) { return UploadWith(kR7QRules, progress); }
uint8_t CEEPROMLoader::WritePage(int address, const uint8_t* data) { return WriteWith(kR7QRules, address, data); }

} // namespace R7Q

namespace R7 {

uint8_t CEEPROMLoader::UploadPages(Progress* progress)
{
    if (m_nFormatCode == 150)
        return R7Q::CEEPROMLoader::UploadPages(progress);
    return UploadWith(kR7Rules, progress);
}

uint8_t CEEPROMLoader::WritePage(int address, const uint8_t* data) { return WriteWith(kR7Rules, address, data); }

} // namespace R7

namespace ANT_J {
uint8_t CEEPROMLoader::UploadPages(Progress* progress) { return UploadWith(kAntJRules, progress); }
uint8_t CEEPROMLoader::WritePage(int address, const uint8_t* data) { return WriteWith(kAntJRules, address, data); }
} // namespace ANT_J

namespace ANT_L {
uint8_t CEEPROMLoader::UploadPages(Progress* progress) { return UploadWith(kAntLRules, progress); }
uint8_t CEEPROMLoader::WritePage(int address, const uint8_t* data) { return WriteWith(kAntLRules, address, data); }
} // namespace ANT_L

uint8_t CEEPROMLoader::UploadPages(Progress* progress) { return UploadWith(kTopRules, progress); }
uint8_t CEEPROMLoader::WritePage(int address, const uint8_t* data) { return WriteWith(kTopRules, address, data); }

std::string CEEPROMLoader::ResultMessage(uint8_t result)
{
    switch (result) {
    case kWritten: return std::string(text::kWritten);
    case kWritingError: return std::string(text::kWritingError);
    default: return std::string(text::kUnknownError);
    }
}
