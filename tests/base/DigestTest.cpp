// The digests on each platform's own digest service: SHA-1 behind container signatures, SHA-256
// of the bytes a file reader read, for the upload history.
#include "base/Digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Hex(const Sha1Digest& digest) { return HexText(digest.data(), digest.size()); }

TEST(Sha1, KnownDigests)
{
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // 56 bytes: the padding spills into a second block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        // Bytes above 0x7F and zero bytes are data like any other.
        {std::string("\x00\xff\x80", 3), "e4bc8a01806054986edd720593bc12f760eca5b9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 20));
        Sha1Digest digest{};
        ASSERT_TRUE(Sha1(c.message.data(), c.message.size(), digest));
        EXPECT_EQ(Hex(digest), c.digest);
    }
}

// Long inputs, bytes of every value and the empty input digest as the standard says.
TEST(Sha256Text, LongInputsAndAllByteValues)
{
    std::string everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte += static_cast<char>(i);
    const struct {
        std::string content;
        const char* digest;
    } cases[] = {
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {everyByte, "40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.size());
        EXPECT_EQ(Sha256Text(c.content.data(), c.content.size()), c.digest);
    }
}

} // namespace
