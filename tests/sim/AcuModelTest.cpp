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
