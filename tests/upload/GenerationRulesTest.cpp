#include <gtest/gtest.h>

#include "UploadRig.h"

// Every bootloader generation, each row checked against the same device scripts: the first
// packets on the wire, the pauses and reply window on the virtual clock, the failure limit, and
// the EEPROM erase request with its result mapping. All rows address target 1 (port 0 target 3
// for the routed transfer) so that target-dependent bytes show.
namespace {

constexpr char kKey[] = "VUVIZEVA";

struct Generation {
    const char* name;
    uint8_t (*upload)(CLoader&, Progress*);
    uint8_t command;
    uint8_t checksumStart;
    bool blockNumberInChecksum;
    bool term58;
    uint8_t fill;
    uint32_t pauseBeforePacketMs;
    uint32_t acceptedGapMs;   // between two packets when the device accepts at once
    uint32_t silentGapMs;     // between two packets when the device never answers: the reply
                              // window, as long again to drop a late answer, and the pauses
    uint8_t eraseRequest;
    int eraseRequestsWhenSilent;
    uint8_t resultWhenEraseSilent;
    uint8_t resultWhenEraseOther; // the device answers the erase with 0xE8
};

const Generation kGenerations[] = {
    {"R7", [](CLoader& l, Progress* p) { return l.R7::CLoader::UploadImage(1, p); },
     0xBF, 0x00, false, false, 0xFF, 0, 20, 2 * 501 + 20, 0xBD, 1, 0xE7, 0xE7},
    {"R7_X", [](CLoader& l, Progress* p) { return l.R7_X::CLoader::UploadImageProbed(1, p, nullptr); },
     0xBF, 0xAF, true, true, 0x00, 0, 0, 2 * 201, 0xBD, 10, 0xE0, 0xE0},
    {"ANT_J", [](CLoader& l, Progress* p) { return l.ANT_J::CLoader::UploadImage(1, p); },
     0x1F, 0x00, false, false, 0xFF, 0, 20, 2 * 501 + 500 + 20, 0x1D, 1, 0xE7, 0xE7},
    {"ANT_L", [](CLoader& l, Progress* p) { return l.ANT_L::CLoader::UploadImageProbed(1, p, nullptr); },
     0x1F, 0x0F, true, false, 0xFF, 10, 10, 10 + 2 * 501 + 1000, 0x1D, 1, 0xE7, 0xE7},
    {"CLoader", [](CLoader& l, Progress* p) { return l.UploadImageRouted(3, 0, p); },
     0x2F, 0x0F, true, true, 0x00, 0, 20, 2 * 501 + 500 + 20, 0x3D, 1, 0xE7, 0xE7},
};

std::vector<uint8_t> ExpectedPacket(const Generation& g, const std::string& image, int block)
{
    std::vector<uint8_t> packet{g.command, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
    unsigned sum = g.checksumStart + (g.blockNumberInChecksum ? packet[1] + packet[2] : 0) + (g.term58 ? 0x58 : 0);
    for (int i = 0; i < 256; ++i) {
        const size_t at = static_cast<size_t>(block) * 256 + i;
        uint8_t byte = g.fill;
        if (at < image.size())
            byte = static_cast<uint8_t>(image[at] + (block == 0 ? 0 : kKey[(block + i) % 8]));
        packet.push_back(byte);
        sum += byte;
    }
    packet.push_back(static_cast<uint8_t>(sum));
    return packet;
}

// Accepts every block packet at once; answers the erase request with eraseAnswer (none when 0).
void AcceptBlocks(FakeDevice& dev, uint8_t eraseRequest, uint8_t eraseAnswer)
{
    dev.OnWrite([=](FakeDevice& d, const std::vector<uint8_t>& w) {
        if (w.size() == 260)
            d.Reply(0xE0);
        else if (w.size() == 1 && w[0] == eraseRequest && eraseAnswer != 0)
            d.Reply(eraseAnswer, 5);
    });
}

// Answers every block packet with the same byte at once.
void AnswerBlocksWith(FakeDevice& dev, uint8_t reply)
{
    dev.OnWrite([=](FakeDevice& d, const std::vector<uint8_t>& w) {
        if (w.size() == 260)
            d.Reply(reply);
    });
}

} // namespace

TEST(GenerationRules, PacketsPausesAndEraseOfAnAcceptedTransfer)
{
    const std::string image = PatternImage(300); // block 1 holds 44 image bytes and 212 fill bytes
    for (const Generation& g : kGenerations) {
        SCOPED_TRACE(g.name);
        UploadRig rig;
        rig.Load(image, 1);
        AcceptBlocks(rig.dev, g.eraseRequest, 0xE6);
        const uint32_t start = rig.clock.now;

        EXPECT_EQ(g.upload(rig.loader, &rig.progress), 0xE0);

        const auto packets = rig.Packets();
        ASSERT_EQ(packets.size(), 2u);
        EXPECT_EQ(packets[0].bytes, ExpectedPacket(g, image, 0));
        EXPECT_EQ(packets[1].bytes, ExpectedPacket(g, image, 1));
        EXPECT_EQ(packets[0].atMs - start, g.pauseBeforePacketMs);
        EXPECT_EQ(packets[1].atMs - packets[0].atMs, g.acceptedGapMs);
        EXPECT_EQ(rig.SingleBytes(), std::vector<uint8_t>{g.eraseRequest});
        EXPECT_EQ(rig.progress.ranges.back(), std::make_pair(0, 2));
        EXPECT_EQ(rig.progress.positions, (std::vector<int>{1, 2, 0}));
        EXPECT_EQ(rig.pump.count, 2);
    }
}

TEST(GenerationRules, WindowMessagesGoWhileAPacketIsAwaitedNeverBetweenAnAnswerAndTheNextPacket)
{
    for (const Generation& g : kGenerations) {
        SCOPED_TRACE(g.name);
        VirtualClock clock;
        OrderedDevice dev{clock};
        RecordingPrompt prompt;
        RecordingProgress progress;
        CLoader loader{&dev};
        loader.env.clock = &clock;
        loader.env.prompt = &prompt;
        loader.env.pump = &dev;
        dev.Open("COM1", 57600, 1);
        const std::string image = PatternImage(700); // 4 blocks
        loader.SetImage(image, ByteSum16(image), 0);
        // Block 1 is refused once: its pair goes out again. Every answer comes 5 ms after its packet.
        int packets = 0;
        dev.OnWrite([&packets](FakeDevice& d, const std::vector<uint8_t>& w) {
            if (w.size() == 260)
                d.Reply(++packets == 2 ? 0xE1 : 0xE0, 5);
        });

        EXPECT_EQ(g.upload(loader, &progress), 0xE0);

        ASSERT_EQ(packets, 6);
        std::vector<std::string> expected;
        for (int n = 0; n < packets; ++n)
            expected.insert(expected.end(), {"packet", "pump", "answer"});
        EXPECT_EQ(dev.order, expected);
    }
}

TEST(GenerationRules, SilentDeviceEndsAfterTheFailureLimitWithinTheReplyWindow)
{
    for (const Generation& g : kGenerations) {
        SCOPED_TRACE(g.name);
        UploadRig rig;
        rig.Load(PatternImage(600), 1);

        const uint8_t code = g.upload(rig.loader, &rig.progress);

        EXPECT_EQ(code, 0x30);
        EXPECT_EQ(CLoader::ResultText(code, 0), "Unknown Error!");
        const auto packets = rig.Packets();
        ASSERT_EQ(packets.size(), 10u);
        EXPECT_EQ(rig.BlockNumbers(), std::vector<int>(10, 0));
        for (size_t i = 1; i < packets.size(); ++i)
            EXPECT_EQ(packets[i].atMs - packets[i - 1].atMs, g.silentGapMs) << "packet " << i;
        // Each packet: one wait for its reply and one that drops a late one, no polling.
        EXPECT_EQ(rig.dev.waits, 10 * 2);
        EXPECT_EQ(rig.dev.reads, 0);
        EXPECT_TRUE(rig.SingleBytes().empty()) << "no erase after a failed transfer";
        EXPECT_EQ(rig.progress.pos, 0);
    }
}

TEST(GenerationRules, EraseAnswerMapping)
{
    for (const Generation& g : kGenerations) {
        SCOPED_TRACE(g.name);
        for (uint8_t answer : {uint8_t{0}, uint8_t{0xE8}, uint8_t{0xE7}}) {
            SCOPED_TRACE(static_cast<int>(answer));
            UploadRig rig;
            rig.Load(PatternImage(10), 1);
            AcceptBlocks(rig.dev, g.eraseRequest, answer);

            const uint8_t code = g.upload(rig.loader, &rig.progress);

            if (answer == 0) {
                EXPECT_EQ(code, g.resultWhenEraseSilent);
                EXPECT_EQ(rig.SingleBytes(), std::vector<uint8_t>(g.eraseRequestsWhenSilent, g.eraseRequest));
            } else if (answer == 0xE8) {
                EXPECT_EQ(code, g.resultWhenEraseOther);
            } else {
                EXPECT_EQ(code, 0xE7);
            }
        }
    }
}

TEST(GenerationRules, NoEraseRequestWithoutTheEraseFlag)
{
    for (const Generation& g : kGenerations) {
        SCOPED_TRACE(g.name);
        UploadRig rig;
        rig.Load(PatternImage(10), 0);
        AcceptBlocks(rig.dev, g.eraseRequest, 0xE6);
        EXPECT_EQ(g.upload(rig.loader, &rig.progress), 0xE0);
        EXPECT_TRUE(rig.SingleBytes().empty());
    }
}

// The largest image a slot holds, 131072 bytes: 513 blocks and one of fill, so block numbers run
// past 255 and the block number's high byte (and its checksum term) is not zero. The device
// checks every packet and takes only the one it expects next.
TEST(GenerationRules, TheLargestImageTravelsWholeWithBlockNumbersPast255)
{
    // Every block's bytes differ from every other block's, so a block sent from the wrong place shows.
    std::string image = PatternImage(131072);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(image[i] + (i >> 8) * 11 + (i >> 16) * 101);
    for (const Generation& g : kGenerations) {
        SCOPED_TRACE(g.name);
        UploadRig rig;
        rig.Load(image);
        int expected = 0;
        rig.dev.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>& w) {
            const bool right = w == ExpectedPacket(g, image, expected);
            expected += right ? 1 : 0;
            d.Reply(right ? 0xE0 : 0xE1);
        });

        EXPECT_EQ(g.upload(rig.loader, &rig.progress), 0xE0);

        EXPECT_EQ(expected, 514);
        EXPECT_EQ(rig.Packets().size(), 514u);
        EXPECT_EQ(rig.loader.counts.resent, 0);
    }
}

// A byte that has arrived before a packet goes out is never that packet's answer: block 0 is
// answered twice at once, and the device loses block 1's first packet. The second answer to
// block 0 must not be taken for block 1's; the pair is sent again and the device takes it.
TEST(GenerationRules, AnAnswerOnTheLineBeforeAPacketIsNotItsAnswer)
{
    const std::string image = PatternImage(300);
    for (const Generation& g : kGenerations) {
        SCOPED_TRACE(g.name);
        UploadRig rig;
        rig.Load(image);
        int packets = 0;
        rig.dev.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>& w) {
            if (w.size() != 260)
                return;
            ++packets;
            if (packets == 1)
                d.Reply(std::vector<uint8_t>{0xE0, 0xE0});
            else if (packets != 2) // the second packet, block 1, is lost
                d.Reply(0xE0);
        });

        EXPECT_EQ(g.upload(rig.loader, &rig.progress), 0xE0);

        const auto sent = rig.Packets();
        ASSERT_EQ(sent.size(), 4u);
        EXPECT_EQ(sent[2].bytes, ExpectedPacket(g, image, 0));
        EXPECT_EQ(sent[3].bytes, ExpectedPacket(g, image, 1));
        EXPECT_EQ(rig.loader.counts.resent, 2);
    }
}

// A stray byte after the last block's answer (here an erase's failure code) is no answer to the
// erase request that follows: the erase waits for its own, whether it asks once or in rounds.
TEST(GenerationRules, AStrayByteAfterTheLastBlockIsNotTheErasesAnswer)
{
    for (const Generation& g : kGenerations) {
        SCOPED_TRACE(g.name);
        UploadRig rig;
        rig.Load(PatternImage(10), 1);
        rig.dev.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>& w) {
            if (w.size() == 260)
                d.Reply(std::vector<uint8_t>{0xE0, 0xE7});
            else if (w.size() == 1 && w[0] == g.eraseRequest)
                d.Reply(0xE6, 50);
        });
        EXPECT_EQ(g.upload(rig.loader, &rig.progress), 0xE0);
        EXPECT_EQ(rig.SingleBytes(), std::vector<uint8_t>{g.eraseRequest});
    }
}

// A port found gone ends the transfer at once: after the adapter is pulled during block 1, no
// packet goes out again and the line is not purged again, whatever the failure limit allows.
TEST(GenerationRules, AGonePortEndsTheTransferAtOnce)
{
    for (const Generation& g : kGenerations) {
        SCOPED_TRACE(g.name);
        UploadRig rig;
        rig.Load(PatternImage(600));
        rig.dev.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>& w) {
            if (w.size() == 260 && w[2] == 1)
                d.lineGone = true; // pulled while block 1 goes out: no answer, every later write fails
            else if (w.size() == 260)
                d.Reply(0xE0, 5);
        });
        const uint8_t code = g.upload(rig.loader, &rig.progress);
        EXPECT_NE(code, 0xE0);
        EXPECT_EQ(rig.BlockNumbers(), (std::vector<int>{0, 1}));
        EXPECT_EQ(rig.dev.receivePurges, 2); // one before each block
        EXPECT_EQ(rig.loader.counts.sent, 2);
    }
}

// A packet whose write failed never reached the device, so an answer that arrives during its wait
// answers another packet: block 0 is answered twice (again 100 ms later) and block 1's write
// fails. Block 1 counts as failed and the pair goes out again; the packet that did not go out is
// not counted as sent.
TEST(GenerationRules, APacketWhoseWriteFailedTakesNoAnswer)
{
    const std::string image = PatternImage(300);
    for (const Generation& g : kGenerations) {
        SCOPED_TRACE(g.name);
        UploadRig rig;
        rig.Load(image);
        FailingWrites line(rig.dev, {1});
        rig.loader.link = &line;
        int packets = 0;
        rig.dev.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>&) {
            d.Reply(0xE0);
            if (++packets == 1)
                d.Reply(0xE0, 100);
        });

        EXPECT_EQ(g.upload(rig.loader, &rig.progress), 0xE0);

        EXPECT_EQ(rig.BlockNumbers(), (std::vector<int>{0, 0, 1})); // as the device received them
        EXPECT_EQ(rig.loader.counts.sent, 3);
        EXPECT_EQ(rig.loader.counts.resent, 1);
    }
}

// A failed transfer ends with the last byte received, but never with another request's success
// byte: blocks answered with a library page's 0xE3 or an erase's 0xE6 end as "other failure".
TEST(GenerationRules, AFailedTransferNeverEndsWithAnotherRequestsSuccessByte)
{
    for (const Generation& g : kGenerations) {
        for (uint8_t stray : {uint8_t{0xE3}, uint8_t{0xE6}}) {
            SCOPED_TRACE(std::string(g.name) + " " + std::to_string(stray));
            UploadRig rig;
            rig.Load(PatternImage(10));
            AnswerBlocksWith(rig.dev, stray);
            EXPECT_EQ(g.upload(rig.loader, &rig.progress), 0xE8);
        }
    }
}
