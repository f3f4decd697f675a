// Writing the page image into the ACU's EEPROM: packets, acknowledgement waits, retries, results.
#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "library/LibraryRig.h"

namespace {


// A top-layout library of 2 + entries pages.
std::string TopLibrary(int entries, const std::string& fileName)
{
    IlfBuilder b;
    b.Header(300, 310, entries).TopCommonBlock();
    for (int i = 0; i < entries; ++i)
        b.TopEntry("SAT" + std::to_string(i));
    return b.Write(fileName);
}

void AcknowledgeEveryPacket(FakeDevice& dev)
{
    dev.OnWrite([](FakeDevice& d, const std::vector<uint8_t>&) { d.Reply(0xE3); });
}

int PacketPage(const FakeDevice::WriteRecord& w) { return (w.bytes[1] << 8 | w.bytes[2]) / 64; }

TEST(PageUpload, PacketCarriesCommandAddressPageAndFamilyChecksum)
{
    // Page 0 holds the header (bytes summing to 0xBA); page 1 the common block, all zero.
    IlfBuilder b;
    b.Header(300, 310, 0);
    for (const char* row : {"0 0 0 0", "0 0 0 0", "0 0 0 0", "0 0 0 0 0 0 0 0", "0 0 0 0 0 0 0"})
        b.Line(row);
    const std::string path = b.Write("packets.ilf");

    struct Case {
        Family family;
        uint8_t command;
        uint8_t headerChecksum;
        uint8_t zeroChecksum;
    };
    const Case cases[] = {
        {Family::Top, 0x07, 0xC1, 0x47}, {Family::AntL, 0x07, 0xC1, 0x47}, {Family::AntJ, 0x07, 0xBA, 0x00},
        {Family::R7, 0xA7, 0xBA, 0x00},  {Family::R7Q, 0xA7, 0xBA, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FamilyName(c.family));
        LibraryRig rig;
        rig.Load(Family::Top, path);
        ASSERT_EQ(rig.lib.UsedPageCount(), 2);
        AcknowledgeEveryPacket(rig.dev);
        EXPECT_EQ(rig.Upload(c.family), 0xE3);

        ASSERT_EQ(rig.dev.writes.size(), 2u);
        std::vector<uint8_t> header{c.command, 0x00, 0x00};
        const auto page0 = rig.Page(0);
        header.insert(header.end(), page0.begin(), page0.end());
        header.push_back(c.headerChecksum);
        EXPECT_EQ(rig.dev.writes[0].bytes, header);

        std::vector<uint8_t> zero{c.command, 0x00, 0x40};
        zero.insert(zero.end(), 64, 0x00);
        zero.push_back(c.zeroChecksum);
        EXPECT_EQ(rig.dev.writes[1].bytes, zero);
    }
}

TEST(PageUpload, LibraryOf102PagesSendsEachPageOnceAndCanBeSentAgain)
{
    LibraryRig rig;
    rig.Load(Family::Top, TopLibrary(100, "hundred.ilf"));
    AcknowledgeEveryPacket(rig.dev);

    EXPECT_EQ(rig.Upload(Family::Top), 0xE3);
    ASSERT_EQ(rig.dev.writes.size(), 102u);
    for (int page = 0; page < 102; ++page) {
        const auto& w = rig.dev.writes[static_cast<size_t>(page)].bytes;
        ASSERT_EQ(w.size(), 68u);
        EXPECT_EQ(w[1] << 8 | w[2], page * 64);
        EXPECT_TRUE(std::equal(w.begin() + 3, w.end() - 1, rig.lib.Page(page)));
    }
    EXPECT_EQ(rig.dev.writes.back().bytes[1] << 8 | rig.dev.writes.back().bytes[2], 0x1940);
    // The bar's range is the pages the library uses, not the EEPROM's 512.
    EXPECT_EQ(rig.progress.ranges.back(), std::make_pair(0, 102));
    EXPECT_EQ(rig.progress.pos, 102);
    EXPECT_EQ(rig.pump.count, 102); // once for every page packet, while its answer is awaited
    EXPECT_EQ(CEEPROMLoader::ResultMessage(0xE3), "The uploaded library data is successfully written.");

    const auto first = rig.dev.writes;
    rig.dev.writes.clear();
    EXPECT_EQ(rig.Upload(Family::Top), 0xE3);
    ASSERT_EQ(rig.dev.writes.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(rig.dev.writes[i].bytes, first[i].bytes);
}

// Three failures on page 5 and seven on page 40 make ten: the upload ends there. The family that
// does not retry ends at the first failure.
TEST(PageUpload, WindowMessagesGoWhileAPageIsAwaitedNeverBetweenAnAnswerAndTheNextPage)
{
    VirtualClock clock;
    OrderedDevice dev{clock};
    RecordingPrompt prompt;
    RecordingProgress progress;
    CEEPROMLoader lib;
    lib.env.clock = &clock;
    lib.env.prompt = &prompt;
    lib.env.pump = &dev;
    lib.m_pSerial = &dev;
    dev.Open("COM1", 57600, 1);
    lib.CEEPROMLoader::LoadFile(TopLibrary(3, "three.ilf"));
    // The second page is refused once and goes out again.
    int packets = 0;
    dev.OnWrite([&packets](FakeDevice& d, const std::vector<uint8_t>&) { d.Reply(++packets == 2 ? 0xE5 : 0xE3, 5); });

    EXPECT_EQ(lib.CEEPROMLoader::UploadPages(&progress), 0xE3);

    ASSERT_EQ(packets, 6);
    std::vector<std::string> expected;
    for (int n = 0; n < packets; ++n)
        expected.insert(expected.end(), {"packet", "pump", "answer"});
    EXPECT_EQ(dev.order, expected);
}

TEST(PageUpload, FailuresCountOverTheWholeUploadUpToTen)
{
    struct Case {
        Family family;
        std::vector<int> pages; // pages of the packets sent, in order
        uint8_t result;         // the ACU's 0xE5, then silence: kept where the 200 ms bound ends the wait
    };
    std::vector<int> retried;
    for (int page = 0; page <= 40; ++page)
        retried.insert(retried.end(), page == 5 ? 4 : page == 40 ? 7 : 1, page);
    std::vector<int> once{0, 1, 2, 3, 4, 5};
    const Case cases[] = {
        {Family::Top, retried, 0xE2}, {Family::AntL, retried, 0xE2}, {Family::R7, retried, 0xE5},
        {Family::R7Q, retried, 0xE5}, {Family::AntJ, once, 0xE5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FamilyName(c.family));
        LibraryRig rig;
        rig.Load(Family::Top, TopLibrary(40, "forty.ilf")); // pages 0-41
        std::map<int, int> sent;
        rig.dev.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>& w) {
            const int page = (w[1] << 8 | w[2]) / 64;
            const int n = ++sent[page];
            d.Reply((page == 5 && n <= 3) || (page == 40 && n <= 7) ? 0xE5 : 0xE3);
        });

        const uint8_t result = rig.Upload(c.family);

        std::vector<int> pages;
        for (const auto& w : rig.dev.writes)
            pages.push_back(PacketPage(w));
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(result, c.result);
        // Where it failed, of the library's 42 pages (not of 512: "0 %").
        EXPECT_EQ(rig.progress.ranges.back(), std::make_pair(0, 42));
        EXPECT_EQ(rig.progress.pos, c.pages.back());
        EXPECT_LE(*std::max_element(rig.progress.positions.begin(), rig.progress.positions.end()), c.pages.back());
    }
}

// Only a page whose write succeeded counts as sent, and a port found gone takes no page more. Page
// 2's first three writes fail (the line stalls), then the adapter is pulled while the ACU writes
// page 4: the upload ends there, with five pages sent, none of them again, and no purge after.
TEST(PageUpload, OnlyPagesThatWentOutCountAndAGonePortEndsTheUploadAtOnce)
{
    struct Case {
        Family family;
        int sent;
        int purges; // one before each page written or tried
    };
    const Case cases[] = {
        {Family::Top, 5, 8}, {Family::AntL, 5, 8}, {Family::R7, 5, 8}, {Family::R7Q, 5, 8},
        {Family::AntJ, 2, 3}, // stops at its first failure
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(FamilyName(c.family));
        LibraryRig rig;
        rig.Load(Family::Top, TopLibrary(40, "forty.ilf"));
        auto page = [](const std::vector<uint8_t>& w) { return (w[1] << 8 | w[2]) / 64; };
        int refused = 0;
        rig.dev.refuseWrite = [&](const std::vector<uint8_t>& w) { return page(w) == 2 && refused++ < 3; };
        rig.dev.OnWrite([page](FakeDevice& d, const std::vector<uint8_t>& w) {
            if (page(w) == 4)
                d.lineGone = true;
            else
                d.Reply(0xE3);
        });
        EXPECT_NE(rig.Upload(c.family), 0xE3);
        EXPECT_EQ(rig.lib.m_counts.sent, c.sent);
        EXPECT_EQ(rig.lib.m_counts.resent, 0);
        EXPECT_EQ(rig.dev.purges, c.purges);
    }
}

// A byte that has arrived before a page goes out is never that page's answer: page 0 is answered
// twice at once and the device loses page 1's first packet. The second answer to page 0 must not
// be taken for page 1's: page 1 is sent again (or, in the family that does not retry, the upload
// fails).
TEST(PageUpload, AnAnswerOnTheLineBeforeAPageIsNotItsAnswer)
{
    struct Case {
        Family family;
        std::vector<int> pages; // pages of the packets sent, in order
        bool written;
    };
    const Case cases[] = {
        {Family::Top, {0, 1, 1, 2}, true}, {Family::AntL, {0, 1, 1, 2}, true}, {Family::R7, {0, 1, 1, 2}, true},
        {Family::R7Q, {0, 1, 1, 2}, true}, {Family::AntJ, {0, 1}, false},
    };
    const std::string path = TopLibrary(1, "three.ilf"); // pages 0-2
    for (const Case& c : cases) {
        SCOPED_TRACE(FamilyName(c.family));
        LibraryRig rig;
        rig.Load(Family::Top, path);
        int packets = 0;
        rig.dev.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>&) {
            ++packets;
            if (packets == 1)
                d.Reply(std::vector<uint8_t>{0xE3, 0xE3});
            else if (packets != 2)
                d.Reply(0xE3);
        });

        const uint8_t result = rig.Upload(c.family);

        std::vector<int> pages;
        for (const auto& w : rig.dev.writes)
            pages.push_back(PacketPage(w));
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(result == 0xE3, c.written);
    }
}

// Every byte of a page counts in its checksum, the last one included: the families that sum the
// page data only, and those that sum the whole packet before the checksum.
TEST(PageUpload, ChecksumCoversEveryByteOfThePage)
{
    struct Case {
        Family family;
        uint8_t command;
        bool dataOnly;
    };
    const Case cases[] = {
        {Family::Top, 0x07, false}, {Family::AntL, 0x07, false}, {Family::AntJ, 0x07, true},
        {Family::R7, 0xA7, true},   {Family::R7Q, 0xA7, true},
    };
    std::vector<uint8_t> data(64);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 3 + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(FamilyName(c.family));
        LibraryRig rig;
        AcknowledgeEveryPacket(rig.dev);
        CEEPROMLoader& l = rig.lib;
        switch (c.family) {
        case Family::Top: l.CEEPROMLoader::WritePage(0x0140, data.data()); break;
        case Family::AntL: l.ANT_L::CEEPROMLoader::WritePage(0x0140, data.data()); break;
        case Family::AntJ: l.ANT_J::CEEPROMLoader::WritePage(0x0140, data.data()); break;
        case Family::R7: l.R7::CEEPROMLoader::WritePage(0x0140, data.data()); break;
        case Family::R7Q: l.R7Q::CEEPROMLoader::WritePage(0x0140, data.data()); break;
        }
        unsigned sum = c.dataOnly ? 0u : c.command + 0x01u + 0x40u;
        for (uint8_t b : data)
            sum += b;
        ASSERT_EQ(rig.dev.writes.size(), 1u);
        EXPECT_EQ(rig.dev.writes[0].bytes.back(), static_cast<uint8_t>(sum));
    }
}

// Pages answered with another request's success byte (a block's 0xE0, an erase's 0xE6) never end
// the upload with a byte the console counts as success.
TEST(PageUpload, PagesAnsweredWithAnotherRequestsSuccessByteEndAsFailed)
{
    const std::string path = TopLibrary(1, "stray.ilf");
    for (Family family : {Family::Top, Family::AntL, Family::AntJ, Family::R7, Family::R7Q}) {
        for (uint8_t stray : {uint8_t{0xE0}, uint8_t{0xE6}}) {
            SCOPED_TRACE(std::string(FamilyName(family)) + " " + std::to_string(stray));
            LibraryRig rig;
            rig.Load(Family::Top, path);
            rig.dev.OnWrite([=](FakeDevice& d, const std::vector<uint8_t>&) { d.Reply(stray); });
            const uint8_t result = rig.Upload(family);
            EXPECT_NE(result, 0xE0);
            EXPECT_NE(result, 0xE3);
            EXPECT_NE(result, 0xE6);
        }
    }
}

// The page's reply wait: 100 one-byte reads of 1 ms stand for 200 ms; the families with the
// 200 ms bound end the wait at the first moment more than 200 ms have passed and then keep the
// last byte or give 0xE2. A wait without 0xE3 reads on for one more window and drops what comes,
// so that a late 0xE3 is never taken for the next page's.
TEST(PageUpload, ReplyWaitEndsByFamilyOnReadCountOrTime)
{
    enum Device { InTimeAck, WritingErrorThenSilence, Silence, AckAfterTheWindow };
    struct Case {
        Family family;
        Device device;
        uint8_t result;
        bool timeBound; // false: the wait used all 100 reads
    };
    const Case cases[] = {
        {Family::Top, InTimeAck, 0xE3, false},
        {Family::AntL, InTimeAck, 0xE3, false},
        {Family::AntJ, InTimeAck, 0xE3, false},
        {Family::R7, InTimeAck, 0xE3, false},
        {Family::Top, WritingErrorThenSilence, 0xE2, false},
        {Family::AntL, WritingErrorThenSilence, 0xE2, true},
        {Family::AntJ, WritingErrorThenSilence, 0xE5, true},
        {Family::R7, WritingErrorThenSilence, 0xE5, true},
        {Family::R7Q, WritingErrorThenSilence, 0xE5, true},
        {Family::Top, Silence, 0xE2, false},
        {Family::AntL, Silence, 0xE2, true},
        {Family::AntJ, Silence, 0x30, true},
        {Family::R7, Silence, 0x30, true},
        {Family::R7Q, Silence, 0x30, true},
        {Family::Top, AckAfterTheWindow, 0xE2, false},
        {Family::AntL, AckAfterTheWindow, 0xE2, true},
        {Family::R7, AckAfterTheWindow, 0x30, true},
    };
    const uint8_t zeros[64] = {};
    for (uint32_t startMs : {1000u, 0xFFFFFF80u}) { // the second one wraps the clock during the wait
        for (const Case& c : cases) {
            if ((c.device == InTimeAck || c.device == AckAfterTheWindow) && startMs != 1000u)
                continue; // the fake device schedules its replies on the unwrapped clock
            SCOPED_TRACE(std::string(FamilyName(c.family)) + " device " + std::to_string(c.device) + " at " +
                         std::to_string(startMs));
            LibraryRig rig;
            rig.clock.now = startMs;
            rig.dev.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>&) {
                if (c.device == InTimeAck)
                    d.Reply(0xE3, 150);
                else if (c.device == WritingErrorThenSilence)
                    d.Reply(0xE5);
                else if (c.device == AckAfterTheWindow)
                    d.Reply(0xE3, 300);
            });

            EXPECT_EQ(rig.WritePage(c.family, 0x40, zeros), c.result);
            const uint32_t elapsed = ElapsedMs(startMs, rig.clock.now);
            const uint32_t window = c.timeBound ? 201 : 200;
            EXPECT_EQ(elapsed, c.device == InTimeAck ? 150u : 2 * window);
            uint8_t left = 0;
            EXPECT_FALSE(rig.dev.ReadByteWithin(&left, 1000)) << "a late answer was left for the next page";
            EXPECT_EQ(rig.dev.reads, 0) << "the wait polls instead of waiting once";
            EXPECT_EQ(rig.dev.GetTimeout(), 1);
            EXPECT_EQ(rig.dev.purges, 1);
        }
    }
}

TEST(PageUpload, ResultTexts)
{
    EXPECT_EQ(CEEPROMLoader::ResultMessage(0xE3), "The uploaded library data is successfully written.");
    EXPECT_EQ(CEEPROMLoader::ResultMessage(0xE5), "The uploading FAIL!!! Writing Error\r\nPlease retry to upload....");
    for (uint8_t other : {0xE2, 0x30, 0xE9, 0x00, 0xE0})
        EXPECT_EQ(CEEPROMLoader::ResultMessage(other), "Unknown Error") << int(other);
}

} // namespace
