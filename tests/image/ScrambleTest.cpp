/*
 * Tests ScrambleImage, which turns an image into its stored form when its flag is true and back
 * when it is false, reporting a 16-bit byte sum of the plain image and a progress percentage; an
 * image of 256 bytes passes through unchanged.
 */
#include <gtest/gtest.h>

#include "image/Scramble.h"

TEST(Scramble, ShortImageIsUnchangedAndSummed)
{
    std::string in(256, '\0');
    for (int i = 0; i < 256; ++i)
        in[i] = static_cast<char>(i);
    uint16_t sum = 0;
    EXPECT_EQ(ScrambleImage(in, &sum, nullptr, true), in);
    EXPECT_EQ(sum, ByteSum16(in));
}

TEST(Scramble, KeyIndexIsBlockPlusPosition)
{
    std::string in(513, '\0');
    std::string out = ScrambleImage(in, nullptr, nullptr, true);
    EXPECT_EQ(static_cast<uint8_t>(out[256]), 'U'); // block 1, position 0 -> key[1]
    EXPECT_EQ(static_cast<uint8_t>(out[257]), 'V'); // key[2]
    EXPECT_EQ(static_cast<uint8_t>(out[512]), 'V'); // block 2, position 0 -> key[2]
}

TEST(Scramble, RoundTripReportsTheSameSumAndProgressStopsBelow100)
{
    std::string in;
    for (int i = 0; i < 1000; ++i)
        in.push_back(static_cast<char>(i * 7 + 3));
    uint16_t s1 = 0, s2 = 0;
    int p1 = -1, p2 = -1;
    std::string stored = ScrambleImage(in, &s1, &p1, true);
    EXPECT_NE(stored, in);
    EXPECT_EQ(ScrambleImage(stored, &s2, &p2, false), in);
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(s1, ByteSum16(in));
    // Progress ends at the last byte's share, 999*100/1000 = 99, never 100.
    EXPECT_EQ(p1, 999 * 100 / 1000);
    EXPECT_EQ(p2, 99);
}

TEST(Scramble, EmptyInputLeavesProgressAlone)
{
    uint16_t sum = 77;
    int progress = -5;
    EXPECT_EQ(ScrambleImage("", &sum, &progress, false), "");
    // Empty input still resets the sum to 0 but never touches progress.
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(progress, -5);
}
