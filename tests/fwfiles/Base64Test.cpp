/*
 * Tests the Base64 codec: encoding with "=" padding; decoding into exactly the requested byte
 * count, zero-filling the rest and stopping at a line break, the first "=" or a character outside
 * the alphabet; progress reporting through an int or atomic pointer; and a round trip checked
 * against the test builder's own encoder.
 */
#include <gtest/gtest.h>

#include "fwfiles/Base64.h"
#include "support/FwxBuilder.h"

TEST(Base64, EncodesWithPadding)
{
    const struct {
        std::string in, out;
    } cases[] = {{"", ""}, {"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {std::string("\0\xff\x10\x7f", 4), "AP8Qfw=="}};
    for (const auto& c : cases)
        EXPECT_EQ(Base64Encode(c.in.data(), c.in.size(), nullptr), c.out) << c.in;
}

TEST(Base64, EncodeProgressCountsInputBytes)
{
    std::string in(7, 'x');
    int progress = -1;
    Base64Encode(in, &progress);
    EXPECT_EQ(progress, 100);
    std::atomic<int> shared{-1};
    Base64Encode(in.data(), 1, &shared);
    EXPECT_EQ(shared.load(), 100);
    progress = -1;
    Base64Encode(in.data(), 0, &progress);
    EXPECT_EQ(progress, -1); // nothing consumed, nothing reported
}

TEST(Base64, DecodesIntoExactlyNBytes)
{
    const struct {
        std::string text;
        int n;
        std::string out;
    } cases[] = {
        {"YWJj", 5, std::string("abc\0\0", 5)},
        {"YWJj", 2, "ab"},
        {"YW\r\nJj", 3, std::string("a\0\0", 3)}, // a line break ends decoding
        {"YWI=YWJj", 4, std::string("ab\0\0", 4)}, // so does the first "="
        {"YW.j", 3, std::string("a\0\0", 3)},      // and a character inside "+".."z" that is not in the alphabet
        {"AP8Qfw==", 4, std::string("\0\xff\x10\x7f", 4)},
        {"YWJj", 0, ""},
        {"YWJj", -3, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Base64Decode(c.text, c.n, nullptr), c.out) << c.text << " into " << c.n;
}

TEST(Base64, DecodeProgressScalesByTheOutputLength)
{
    int progress = -1;
    Base64Decode("YWJjZGVm", 6, &progress);
    // Progress is the index of the last character read times 100 over the expected text length n *
    // 4 / 3 + 12; for n = 6 that is 7 * 100 / 20 = 35.
    EXPECT_EQ(progress, 7 * 100 / (6 * 4 / 3 + 12)); // last character is number 7
    progress = -1;
    // A leading "=" ends decoding before any character is read, so progress is never written.
    Base64Decode("=YWJj", 3, &progress);
    EXPECT_EQ(progress, -1);
}

TEST(Base64, RoundTripsEveryByteValue)
{
    std::string bytes;
    // i * 7 wraps modulo 256, and because 7 is odd each run of 256 consecutive values covers every
    // byte.
    for (int i = 0; i < 1000; ++i)
        bytes.push_back(static_cast<char>(i * 7));
    const std::string text = Base64Encode(bytes);
    EXPECT_EQ(text, TestBase64(bytes));
    EXPECT_EQ(Base64Decode(text, 1000), bytes);
}
