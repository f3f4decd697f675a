#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/AcuModel.h"

using sim::AcuConfig;
using sim::AcuModel;
using sim::Micros;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr char kKey[] = "VUVIZEVA";

enum Family { R7 = 0, JN = 1, J4 = 2, L4 = 3, LN = 4, X = 5 };

AcuModel Make(int family, bool newBootloader, AcuConfig config = {})
{
    config.family = family;
    config.newBootloader = newBootloader;
    return AcuModel(config);
}

// Feeds bytes at `at`, then lets every timeout run and returns all replies.
Bytes Exchange(AcuModel& model, const Bytes& request, Micros at = 0)
{
    model.Feed(request.data(), request.size(), at);
    const Micros later = at + 1000000;
    model.Tick(later);
    return model.TakeReplies(later);
}

// A block packet built from the checksum ingredients given, data scrambled for block >= 1.
Bytes BlockPacket(uint8_t command, int block, const Bytes& plain, uint8_t start, bool withBlockNumber, bool with58)
{
    Bytes packet{command, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
    unsigned sum = start;
    if (withBlockNumber)
        sum += packet[1] + packet[2];
    for (int i = 0; i < 256; ++i) {
        uint8_t b = plain[static_cast<size_t>(i)];
        if (block != 0)
            b = static_cast<uint8_t>(b + kKey[(block + i) % 8]);
        packet.push_back(b);
        sum += b;
    }
    if (with58)
        sum += 0x58;
    packet.push_back(static_cast<uint8_t>(sum));
    return packet;
}

Bytes Pattern(size_t length, int seed)
{
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + static_cast<size_t>(seed) * 7 + (i >> 8));
    return bytes;
}

Bytes Text(const char* text, bool withZero)
{
    Bytes bytes(text, text + std::strlen(text));
    if (withZero)
        bytes.push_back(0x00);
    return bytes;
}

} // namespace

// Every family and bootloader generation takes a block whose checksum follows its own rule and
// answers 0xE1 to the same packet with the checksum one off.
TEST(AcuModelBlocks, EachGenerationChecksItsOwnChecksumRule)
{
    struct Case {
        int family;
        bool newBootloader;
        uint8_t command;
        uint8_t start;
        bool withBlockNumber;
        bool with58;
    };
    const Case cases[] = {
        {R7, false, 0xAF, 0x00, false, false}, {R7, true, 0xBF, 0xAF, true, true},
        {JN, false, 0x0F, 0x00, false, false}, {J4, false, 0x1F, 0x00, false, false},
        {J4, true, 0x1F, 0x0F, true, true},    {L4, false, 0x2F, 0x0F, true, false},
        {LN, true, 0x0F, 0x0F, true, true},    {X, false, 0xFF, 0x0F, true, false},
        {X, true, 0x2F, 0x0F, true, true},
    };
    const Bytes plain = Pattern(256, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << (c.newBootloader ? " new" : " old"));
        AcuModel model = Make(c.family, c.newBootloader);
        Bytes good = BlockPacket(c.command, 0x0102, plain, c.start, c.withBlockNumber, c.with58);
        EXPECT_EQ(Exchange(model, good), Bytes{0xE0});
        Bytes bad = good;
        bad.back() = static_cast<uint8_t>(bad.back() + 1);
        EXPECT_EQ(Exchange(model, bad, 2000000), Bytes{0xE1});
        EXPECT_EQ(model.Stats().blockPackets, 1);
        EXPECT_EQ(model.Stats().rejected, 1);
    }
}

// The generation probe (block 0 of 0xFF data with the 0x58 term) is taken only by a new bootloader.
TEST(AcuModelBlocks, ProbeIsTakenByNewBootloadersOnly)
{
    const Bytes ff(256, 0xFF);
    for (int family : {R7, JN, J4, L4, LN}) {
        for (bool newBootloader : {false, true}) {
            SCOPED_TRACE(testing::Message() << "family " << family << (newBootloader ? " new" : " old"));
            AcuModel model = Make(family, newBootloader);
            // R7/R5 probes with 0xAF and start 0xAF; the others with cmd(config) and start 0x0F.
            const Bytes probe = family == R7 ? BlockPacket(0xAF, 0, ff, 0xAF, true, true)
                                             : BlockPacket(0x2F, 0, ff, 0x0F, true, true);
            EXPECT_EQ(Exchange(model, probe), Bytes{static_cast<uint8_t>(newBootloader ? 0xE0 : 0xE1)});
            EXPECT_EQ(model.Stats().probes, 1);
            EXPECT_EQ(model.Stats().blockPackets, 0);
        }
    }
}

TEST(AcuModelRequests, HandshakeIdentificationAndPortSelection)
{
    // A lone handshake byte is answered only after the hold, so an identification byte can follow.
    AcuModel l4old = Make(L4, false);
    const Bytes wake{0x2A};
    l4old.Feed(wake.data(), wake.size(), 0);
    EXPECT_TRUE(l4old.TakeReplies(0).empty());
    l4old.Tick(20000);
    EXPECT_EQ(l4old.TakeReplies(20000), Bytes{0xAB});

    // Identification answers by generation, also when its two bytes arrive apart within the hold.
    AcuModel l4new = Make(L4, true);
    const Bytes first{0x2A}, second{0x0B};
    l4new.Feed(first.data(), 1, 0);
    l4new.Feed(second.data(), 1, 3000);
    l4new.Tick(1000000);
    EXPECT_EQ(l4new.TakeReplies(1000000), Bytes{0xBB});
    EXPECT_EQ(Exchange(l4old, {0x0A, 0x0B}, 100000), Bytes{0xAB});
    EXPECT_EQ(l4old.Stats().identifications, 1);

    // The port-select text is not taken for requests, though it holds handshake-like bytes
    // ('*' is 0x2A, 'z' 0x7A, '}' 0x7D); on the DN Port only its processors answer.
    EXPECT_TRUE(Exchange(l4old, Text("H***{SZ 4}q", true), 200000).empty());
    EXPECT_EQ(l4old.SelectedPort(), 1);
    EXPECT_EQ(Exchange(l4old, {0x1A}, 300000), Bytes{0xAB});
    EXPECT_TRUE(Exchange(l4old, {0x2A}, 400000).empty());
    EXPECT_TRUE(Exchange(l4old, Text("S***{TX 9}z", true), 500000).empty());
    EXPECT_EQ(l4old.SelectedPort(), 0);
    EXPECT_EQ(Exchange(l4old, {0x2A}, 600000), Bytes{0xAB});

    // R7/R5 answers 0xAA and 0xCA only.
    AcuModel r7 = Make(R7, false);
    EXPECT_EQ(Exchange(r7, {0xCA}), Bytes{0xAB});
    EXPECT_TRUE(Exchange(r7, {0x0A}, 100000).empty());
}

TEST(AcuModelRequests, EraseExecuteAndPacing)
{
    AcuConfig config;
    config.pace = true;
    AcuModel model = Make(J4, false, config);
    model.SetBaud(19200);
    const Bytes erase{0x1D};
    model.Feed(erase.data(), 1, 1000);
    // Two bytes of 11 bits at 19200 baud: 1145 us.
    EXPECT_EQ(model.NextReplyDue(), 1000 + 22 * 1000000 / 19200);
    EXPECT_TRUE(model.TakeReplies(2000).empty());
    EXPECT_EQ(model.TakeReplies(3000), Bytes{0xE6});

    EXPECT_TRUE(Exchange(model, {0x0C, 0x0C}, 10000).empty());
    EXPECT_EQ(model.Stats().executes, 2);
    EXPECT_EQ(model.Stats().executeBauds, (std::vector<int>{19200, 19200}));

    AcuConfig silentErase;
    silentErase.eraseConfirm = false;
    AcuModel quiet = Make(R7, false, silentErase);
    EXPECT_TRUE(Exchange(quiet, {0xAD}).empty());
}

// A USB adapter's latency timer holds every reply back by the same time, after the line's own
// time: two replies in a row are both late by the timer, not the second by twice the timer.
TEST(AcuModelRequests, AdapterLatencyHoldsEachReplyByItsTimer)
{
    struct Case {
        bool pace;
        Micros latencyUs;
        Micros firstDue, secondDue; // after the requests arrive at 1000 us
    };
    // Paced at 19200 baud: a one-byte request and its reply take 22 bits, 1145 us; the second
    // reply follows the first on the line.
    const Micros wire = 22 * 1000000 / 19200;
    const Case cases[] = {
        {false, 0, 1000, 1000},
        {false, 16000, 17000, 17000},
        {true, 0, 1000 + wire, 1000 + 2 * wire},
        {true, 16000, 17000 + wire, 17000 + 2 * wire},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pace " << c.pace << ", latency " << c.latencyUs);
        AcuConfig config;
        config.pace = c.pace;
        config.adapterLatencyUs = c.latencyUs;
        AcuModel model = Make(J4, false, config);
        model.SetBaud(19200);
        const Bytes erases{0x1D, 0x1D};
        model.Feed(erases.data(), erases.size(), 1000);
        EXPECT_EQ(model.NextReplyDue(), c.firstDue);
        EXPECT_TRUE(model.TakeReplies(c.firstDue - 1).empty());
        EXPECT_EQ(model.TakeReplies(c.firstDue).size(), c.firstDue == c.secondDue ? 2u : 1u);
        if (c.firstDue != c.secondDue) {
            EXPECT_TRUE(model.TakeReplies(c.secondDue - 1).empty());
            EXPECT_EQ(model.TakeReplies(c.secondDue), Bytes{0xE6});
        }
    }
}

// Page writes: each family's command byte and checksum span; a bad checksum writes nothing.
TEST(AcuModelPages, PageWriteByFamily)
{
    struct Case {
        int family;
        uint8_t command;
        int sumFrom;
    };
    const Case cases[] = {{R7, 0xA7, 3}, {J4, 0x07, 3}, {L4, 0x07, 0}, {JN, 0x07, 0}, {X, 0x07, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family);
        AcuModel model = Make(c.family, false);
        Bytes page{c.command, 0x01, 0x40};
        const Bytes data = Pattern(64, c.family);
        page.insert(page.end(), data.begin(), data.end());
        unsigned sum = 0;
        for (int i = c.sumFrom; i < 67; ++i)
            sum += page[static_cast<size_t>(i)];
        page.push_back(static_cast<uint8_t>(sum));

        Bytes bad = page;
        bad.back() = static_cast<uint8_t>(bad.back() ^ 0x01);
        EXPECT_EQ(Exchange(model, bad), Bytes{0xE4});
        EXPECT_EQ(model.UsedPages(), 0);

        EXPECT_EQ(Exchange(model, page, 2000000), Bytes{0xE3});
        EXPECT_EQ(model.UsedPages(), 1);
        EXPECT_TRUE(model.PageUsed()[5]);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), model.Eeprom().begin() + 0x140));
    }
    // The top layout's all-zero page 1: 07 00 40, zeros, checksum 0x47.
    AcuModel top = Make(LN, false);
    Bytes zero{0x07, 0x00, 0x40};
    zero.resize(67, 0);
    zero.push_back(0x47);
    EXPECT_EQ(Exchange(top, zero), Bytes{0xE3});
}

// Blocks are assembled by number and unscrambled; a rejected block resent later still lands,
// and block 0 starts the image afresh.
TEST(AcuModelBlocks, ImageIsReassembledAcrossRetries)
{
    AcuConfig config;
    config.rejectBlocks.push_back({1, 1, 0xE1});
    AcuModel model = Make(L4, true, config);
    const Bytes stale = BlockPacket(0x0F, 0, Pattern(256, 9), 0x0F, true, true);
    const Bytes staleLater = BlockPacket(0x0F, 2, Pattern(256, 9), 0x0F, true, true);
    Micros t = 0;
    EXPECT_EQ(Exchange(model, stale, t += 1000000), Bytes{0xE0});
    EXPECT_EQ(Exchange(model, staleLater, t += 1000000), Bytes{0xE0});

    const Bytes image = Pattern(512, 3);
    auto block = [&](int b) {
        return BlockPacket(0x0F, b, Bytes(image.begin() + b * 256, image.begin() + (b + 1) * 256), 0x0F, true, true);
    };
    EXPECT_EQ(Exchange(model, block(0), t += 1000000), Bytes{0xE0});
    EXPECT_EQ(Exchange(model, block(1), t += 1000000), Bytes{0xE1});
    EXPECT_EQ(Exchange(model, block(0), t += 1000000), Bytes{0xE0});
    EXPECT_EQ(Exchange(model, block(1), t += 1000000), Bytes{0xE0});

    ASSERT_TRUE(model.LastTarget().has_value());
    const sim::ReceivedImage& received = model.Images().at(*model.LastTarget());
    EXPECT_EQ(received.bytes, image);
    EXPECT_EQ(received.blocks(), 2);
}

// A packet that stalls is dropped and the bytes after its first are read again as requests.
TEST(AcuModelStream, StalledPacketIsDroppedAndRestReparsed)
{
    AcuModel model = Make(L4, false);
    const Bytes partial{0x0F, 0x00, 0x0A};
    model.Feed(partial.data(), partial.size(), 0);
    model.Tick(40000);
    EXPECT_TRUE(model.TakeReplies(40000).empty());
    model.Tick(50000);  // packet dropped; 0x0A is now a held handshake
    model.Tick(60000);  // hold over
    EXPECT_EQ(model.TakeReplies(60000), Bytes{0xAB});

    // Bytes that begin no request are skipped without an answer.
    EXPECT_EQ(Exchange(model, {0x00, 0x55, 0x0A}, 100000), Bytes{0xAB});
}

TEST(AcuModelFaults, SilentAfterAndDropAfterBlocks)
{
    const Bytes plain = Pattern(256, 5);
    auto block = [&](int b) { return BlockPacket(0x2F, b, plain, 0x0F, true, false); };

    AcuConfig silent;
    silent.silentAfter = 1;
    AcuModel quiet = Make(L4, false, silent);
    EXPECT_EQ(Exchange(quiet, block(0)), Bytes{0xE0});
    EXPECT_TRUE(Exchange(quiet, block(1), 1000000).empty());
    EXPECT_TRUE(Exchange(quiet, {0x0A}, 2000000).empty());

    AcuConfig drop;
    drop.dropAfterBlocks = 2;
    AcuModel dropping = Make(L4, false, drop);
    EXPECT_EQ(Exchange(dropping, block(0)), Bytes{0xE0});
    EXPECT_EQ(Exchange(dropping, block(1), 1000000), Bytes{0xE0});
    EXPECT_FALSE(dropping.HangUpRequested());
    EXPECT_TRUE(Exchange(dropping, block(2), 2000000).empty());
    EXPECT_TRUE(dropping.HangUpRequested());
}

namespace {

// What the tool's port check concludes against the model on one ACU port: the request it finds
// the target by (an identification of processor 2 for J4/J7; a wake-up, else a new bootloader's
// identification, for L4), and on the DN Port a lone wake-up of processor 2 that must stay
// unanswered.
bool PortCheckFinds(AcuModel& model, int family, int port, Micros& t)
{
    Exchange(model, Text(port == 0 ? "S***{TX 9}z" : "H***{SZ 4}q", true), t += 1000000);
    const int probe = port == 0 ? 2 : (family == J4 ? 0 : 1);
    bool found;
    if (family == J4) {
        found = !Exchange(model, {0x2A, 0x0B}, t += 1000000).empty();
    } else {
        const uint8_t wake = static_cast<uint8_t>(probe << 4 | 0x0A);
        found = Exchange(model, {wake}, t += 1000000) == Bytes{0xAB} ||
                Exchange(model, {wake, 0x0B}, t += 1000000) == Bytes{0xBB};
    }
    if (found && port == 1)
        found = Exchange(model, {0x2A}, t += 1000000).empty();
    return found;
}

} // namespace

// The port check finds a J4/J7 or L4 ACU on either port, with either bootloader generation; with
// the DN Port answering the wake-up of processor 2 it never finds it there.
TEST(AcuModelPortCheck, FindsTheAcuOnEachPortUnlessTheDnPortAnswersTheWakeUpOfProcessor2)
{
    struct Case {
        int family;
        int port;
        bool newBootloader;
        bool dnAnswersWake2;
        bool found;
    };
    const Case cases[] = {
        {J4, 0, false, false, true}, {J4, 0, true, false, true},  {J4, 1, false, false, true},
        {J4, 1, true, false, true},  {J4, 1, false, true, false}, {J4, 0, false, true, true},
        {L4, 0, false, false, true}, {L4, 1, false, false, true}, {L4, 1, true, false, true},
        {L4, 1, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " port " << c.port << (c.newBootloader ? " new" : " old")
                                        << (c.dnAnswersWake2 ? ", DN answers 2A" : ""));
        AcuConfig config;
        config.dnAnswersWake2 = c.dnAnswersWake2;
        AcuModel model = Make(c.family, c.newBootloader, config);
        Micros t = 0;
        EXPECT_EQ(PortCheckFinds(model, c.family, c.port, t), c.found);
    }

    // On the J4/J7 DN Port the identification is answered by the gyro's own generation, and the
    // gyro is the processor the next block packet goes to.
    AcuConfig gyroNew;
    gyroNew.newProcessors = {{1, 0}};
    AcuModel mixed = Make(J4, false, gyroNew);
    Micros t = 0;
    Exchange(mixed, Text("H***{SZ 4}q", true), t += 1000000);
    EXPECT_EQ(Exchange(mixed, {0x2A, 0x0B}, t += 1000000), Bytes{0xBB});
    EXPECT_TRUE(Exchange(mixed, {0x2A}, t += 1000000).empty());
    // Only that pair: no other pair naming processor 2 is answered on the DN Port.
    EXPECT_TRUE(Exchange(mixed, {0x2A, 0x1B}, t += 1000000).empty());
    EXPECT_EQ(Exchange(mixed, {0x0A}, t += 1000000), Bytes{0xAB});
    Exchange(mixed, Text("S***{TX 9}z", true), t += 1000000);
    EXPECT_EQ(Exchange(mixed, {0x2A, 0x0B}, t += 1000000), Bytes{0xAB});
}

// With the cable in one port, nothing on the other answers: requests, packets, erases and
// executes are left alone and counted; moving the cable brings the answers back.
TEST(AcuModelCable, ProcessorsAnswerOnlyOnThePortTheCableIsIn)
{
    AcuConfig config;
    config.cable = 1;
    AcuModel model = Make(L4, false, config);
    Micros t = 0;
    const Bytes block = BlockPacket(0x1F, 0, Pattern(256, 2), 0x0F, true, false);
    // The PC Port is chosen until a port-select text arrives.
    EXPECT_TRUE(Exchange(model, {0x0A}, t += 1000000).empty());
    EXPECT_TRUE(Exchange(model, {0x0A, 0x0B}, t += 1000000).empty());
    EXPECT_TRUE(Exchange(model, block, t += 1000000).empty());
    EXPECT_TRUE(Exchange(model, {0x1D}, t += 1000000).empty());
    EXPECT_TRUE(Exchange(model, {0x1C}, t += 1000000).empty());
    EXPECT_EQ(model.Stats().unplugged, 5);
    EXPECT_EQ(model.Stats().executes, 0);
    EXPECT_TRUE(model.ProcessorImages().empty());

    Exchange(model, Text("H***{SZ 4}q", true), t += 1000000);
    EXPECT_EQ(Exchange(model, {0x1A}, t += 1000000), Bytes{0xAB});
    EXPECT_EQ(Exchange(model, block, t += 1000000), Bytes{0xE0});

    model.SetCable(0);
    EXPECT_TRUE(Exchange(model, {0x1A}, t += 1000000).empty());
    Exchange(model, Text("S***{TX 9}z", true), t += 1000000);
    EXPECT_EQ(Exchange(model, {0x2A}, t += 1000000), Bytes{0xAB});
    EXPECT_EQ(model.Stats().unplugged, 6);

    // Without a cable the selection alone decides.
    AcuModel free = Make(L4, false);
    EXPECT_EQ(Exchange(free, {0x2A}), Bytes{0xAB});
    EXPECT_EQ(free.Stats().unplugged, 0);
}

// A block packet that two processors of the chosen port would both take is counted: a new
// bootloader's routing code that is another processor's own index, with a checksum both accept.
TEST(AcuModelShared, PacketsTwoProcessorsWouldTakeAreCounted)
{
    struct Case {
        const char* what;
        int family;
        bool allNew;
        std::vector<std::pair<int, int>> newProcessors;
        int port;
        uint8_t command;
        bool routedSum; // 0x0F + block number + data + 0x58; else the old L rule without 0x58
        int shared;
    };
    const Case cases[] = {
        {"L4 DN, both new: the gyro's routing code 1 is the modem's index", L4, true, {}, 1, 0x1F, true, 1},
        {"L4 DN, gyro new, modem old: the old checksum differs", L4, false, {{1, 0}}, 1, 0x1F, true, 0},
        {"L4 DN, gyro new, modem old, the old rule", L4, false, {{1, 0}}, 1, 0x1F, false, 0},
        {"X PC, all new: STAB and POL share routing code 2", X, true, {}, 0, 0x2F, true, 1},
        {"J4 PC, all new: each routing code is the processor's own index", J4, true, {}, 0, 0x1F, true, 0},
        {"J4 DN, new: one processor", J4, true, {}, 1, 0x1F, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AcuConfig config;
        config.newProcessors = c.newProcessors;
        AcuModel model = Make(c.family, c.allNew, config);
        Micros t = 0;
        Exchange(model, Text(c.port == 0 ? "S***{TX 9}z" : "H***{SZ 4}q", true), t += 1000000);
        const Bytes block = BlockPacket(c.command, 1, Pattern(256, 4), 0x0F, true, c.routedSum);
        Exchange(model, block, t += 1000000);
        EXPECT_EQ(model.Stats().sharedPackets, c.shared);
    }
}

// An absent processor (a bootloader that never starts) answers nothing and takes nothing; the
// others on its port answer as usual.
TEST(AcuModelFaults, AnAbsentProcessorAnswersNothing)
{
    AcuConfig config;
    config.absentProcessors = {{0, 1}};
    AcuModel model = Make(L4, false, config);
    Micros t = 0;
    const Bytes pcuBlock = BlockPacket(0x1F, 0, Pattern(256, 6), 0x0F, true, false);
    EXPECT_TRUE(Exchange(model, {0x1A}, t += 1000000).empty());
    EXPECT_TRUE(Exchange(model, {0x1A, 0x0B}, t += 1000000).empty());
    EXPECT_TRUE(Exchange(model, pcuBlock, t += 1000000).empty());
    EXPECT_TRUE(Exchange(model, {0x1D}, t += 1000000).empty());
    EXPECT_TRUE(model.ProcessorImages().empty());
    EXPECT_EQ(Exchange(model, {0x2A}, t += 1000000), Bytes{0xAB});
    EXPECT_EQ(Exchange(model, BlockPacket(0x2F, 0, Pattern(256, 6), 0x0F, true, false), t += 1000000), Bytes{0xE0});
    // The same processor index on the other port is another processor, and answers.
    Exchange(model, Text("H***{SZ 4}q", true), t += 1000000);
    EXPECT_EQ(Exchange(model, {0x1A}, t += 1000000), Bytes{0xAB});
}
