#include <gtest/gtest.h>

#include <map>

#include "UploadRig.h"

// The oldest generation's transfer in detail: block counts, fill, pairs, the failure counter and
// the EEPROM erase.
namespace {

// Answers each block packet with the next reply scripted for its block number (0xE0 once the
// script for that block is used up); a script entry of 0 means no answer.
void ScriptBlocks(FakeDevice& dev, std::map<int, std::vector<uint8_t>> script)
{
    dev.OnWrite([script](FakeDevice& d, const std::vector<uint8_t>& w) mutable {
        if (w.size() != 260)
            return;
        auto& replies = script[w[1] << 8 | w[2]];
        uint8_t reply = 0xE0;
        if (!replies.empty()) {
            reply = replies.front();
            replies.erase(replies.begin());
        }
        if (reply != 0)
            d.Reply(reply);
    });
}

std::vector<uint8_t> Fill(size_t n) { return std::vector<uint8_t>(n, 0xFF); }

std::vector<uint8_t> Data(const FakeDevice::WriteRecord& packet)
{
    return {packet.bytes.begin() + 3, packet.bytes.end() - 1};
}

} // namespace

TEST(R7Transfer, EmptyImageSendsNothing)
{
    UploadRig rig;
    rig.loader.imageLength = 0;
    EXPECT_EQ(rig.loader.R7::CLoader::UploadImage(0, &rig.progress), 0xEF);
    EXPECT_TRUE(rig.dev.writes.empty());
    EXPECT_EQ(rig.dev.purges, 0);
    EXPECT_TRUE(rig.progress.ranges.empty());
    EXPECT_TRUE(rig.progress.positions.empty());
}

TEST(R7Transfer, BlockCountFollowsTheImageLengthAndFillsWithFF)
{
    struct Case {
        size_t length;
        int packets;
    };
    for (Case c : {Case{1, 2}, Case{255, 2}, Case{256, 2}, Case{512, 4}, Case{513, 4}, Case{768, 4}, Case{769, 4}}) {
        SCOPED_TRACE(c.length);
        UploadRig rig;
        const std::string image = PatternImage(c.length);
        rig.Load(image);
        ScriptBlocks(rig.dev, {});

        EXPECT_EQ(rig.loader.R7::CLoader::UploadImage(0, &rig.progress), 0xE0);

        const auto packets = rig.Packets();
        ASSERT_EQ(static_cast<int>(packets.size()), c.packets);
        EXPECT_EQ(rig.loader.blockCount, static_cast<int>(c.length / 256 + 1));
        EXPECT_EQ(rig.progress.ranges.back(), std::make_pair(0, c.packets));
        EXPECT_EQ(rig.progress.positions.back(), 0);
        EXPECT_EQ(rig.pump.count, c.packets);
        // Everything past the image is unscrambled fill.
        for (size_t b = 0; b < packets.size(); ++b) {
            const auto data = Data(packets[b]);
            const size_t imageBytes = c.length > b * 256 ? std::min<size_t>(c.length - b * 256, 256) : 0;
            EXPECT_EQ(std::vector<uint8_t>(data.begin() + imageBytes, data.end()), Fill(256 - imageBytes)) << b;
        }
    }
}

TEST(R7Transfer, OneByteImageTravelsUnscrambledInBlockZero)
{
    UploadRig rig;
    rig.Load(std::string(1, '\x5A'));
    ScriptBlocks(rig.dev, {});
    EXPECT_EQ(rig.loader.R7::CLoader::UploadImage(0, &rig.progress), 0xE0);

    const auto packets = rig.Packets();
    ASSERT_EQ(packets.size(), 2u);
    std::vector<uint8_t> block0{0xAF, 0x00, 0x00, 0x5A};
    block0.insert(block0.end(), 255, 0xFF);
    block0.push_back(static_cast<uint8_t>(0x5A + 255 * 0xFF));
    EXPECT_EQ(packets[0].bytes, block0);
    std::vector<uint8_t> block1{0xAF, 0x00, 0x01};
    block1.insert(block1.end(), 256, 0xFF);
    block1.push_back(0x00); // 256 x 0xFF
    EXPECT_EQ(packets[1].bytes, block1);
}

TEST(R7Transfer, RejectedOddBlockResendsItsPair)
{
    UploadRig rig;
    rig.Load(PatternImage(1300)); // 6 blocks
    ScriptBlocks(rig.dev, {{3, {0xE1}}});

    EXPECT_EQ(rig.loader.R7::CLoader::UploadImage(0, &rig.progress), 0xE0);

    EXPECT_EQ(rig.BlockNumbers(), (std::vector<int>{0, 1, 2, 3, 2, 3, 4, 5}));
    EXPECT_EQ(rig.progress.positions, (std::vector<int>{1, 2, 3, 3, 3, 4, 5, 6, 0}));
    // The resent pair carries the same bytes as the first time.
    const auto packets = rig.Packets();
    EXPECT_EQ(packets[4].bytes, packets[2].bytes);
    EXPECT_EQ(packets[5].bytes, packets[3].bytes);
}

TEST(R7Transfer, FailureCounterCountsWithinOnePair)
{
    // Nine failures in each pair: an accepted odd block clears the count, so the transfer succeeds.
    {
        UploadRig rig;
        rig.Load(PatternImage(600)); // 4 blocks
        ScriptBlocks(rig.dev, {{1, std::vector<uint8_t>(9, 0xE2)}, {3, std::vector<uint8_t>(9, 0xE2)}});
        EXPECT_EQ(rig.loader.R7::CLoader::UploadImage(0, &rig.progress), 0xE0);
        EXPECT_EQ(rig.Packets().size(), 40u);
    }
    // An accepted even block does not clear it: ten rejections of block 1 end the transfer.
    {
        UploadRig rig;
        rig.Load(PatternImage(600));
        ScriptBlocks(rig.dev, {{1, std::vector<uint8_t>(20, 0xE2)}});
        const uint8_t code = rig.loader.R7::CLoader::UploadImage(0, &rig.progress);
        EXPECT_EQ(code, 0xE2);
        EXPECT_EQ(CLoader::ResultText(code), "The uploading FAIL!!! Writing Error\r\nPlease retry to upload....");
        std::vector<int> expected;
        for (int i = 0; i < 10; ++i)
            expected.insert(expected.end(), {0, 1});
        EXPECT_EQ(rig.BlockNumbers(), expected);
    }
}

TEST(R7Transfer, EraseAfterWrite)
{
    struct Case {
        int target;
        uint8_t request;
        bool answered;
        uint8_t code;
        const char* text;
    };
    const Case cases[] = {
        {0, 0xAD, true, 0xE0, "The uploaded program is successfully written."},
        {1, 0xBD, true, 0xE0, "The uploaded program is successfully written."},
        {0, 0xAD, false, 0xE7, "EEPROM erasing FAIL!!!Please retry to upload...."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        UploadRig rig;
        rig.Load(PatternImage(10), 1);
        rig.dev.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>& w) {
            if (w.size() == 260)
                d.Reply(0xE0);
            else if (c.answered && w == std::vector<uint8_t>{c.request})
                d.Reply({0x00, 0xE6}, 50);
        });

        const uint8_t code = rig.loader.R7::CLoader::UploadImage(c.target, &rig.progress);

        EXPECT_EQ(code, c.code);
        EXPECT_EQ(CLoader::ResultText(code, 0), c.text);
        EXPECT_EQ(rig.SingleBytes(), std::vector<uint8_t>{c.request});
        EXPECT_EQ(rig.progress.positions.back(), 0);
    }
}

// The transfer purges both queues once, as it begins. The purges before each block packet and
// before the erase drop only what was received: a packet written before may still be on its way
// out, and clearing the transmit queue could cut its tail.
TEST(R7Transfer, PurgesBeforePacketsAndEraseDropOnlyWhatWasReceived)
{
    UploadRig rig;
    rig.Load(PatternImage(300));
    rig.loader.eraseAfterWrite = 1;
    rig.dev.OnWrite([](FakeDevice& d, const std::vector<uint8_t>& w) {
        d.Reply(w.size() == 260 ? 0xE0 : 0xE6);
    });
    EXPECT_EQ(rig.loader.R7::CLoader::UploadImage(0, &rig.progress), 0xE0);
    ASSERT_EQ(rig.dev.writes.size(), 3u); // blocks 0 and 1, the erase
    EXPECT_EQ(rig.dev.purges, 1);
    EXPECT_EQ(rig.dev.receivePurges, 3);
}
