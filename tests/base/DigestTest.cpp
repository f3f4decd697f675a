// The digests on each platform's own digest service: SHA-1 behind container signatures, SHA-256
// of a file for the upload history.
#include "base/Digest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// A file of the test's own, removed at the end.
struct ScratchFile {
    explicit ScratchFile(const std::string& content)
    {
        path = (std::filesystem::temp_directory_path() /
                ("skymont-digest-" + std::to_string(std::random_device{}()) + ".bin"))
                   .string();
        std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    ~ScratchFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    std::string path;
};

// Files of many pieces, one whose length is not a whole number of them, and bytes of every value
// digest as the whole.
TEST(FileSha256, LongFilesAndAllByteValues)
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.size());
        ScratchFile file(c.content);
        EXPECT_EQ(FileSha256(file.path, c.content.size()), c.digest);
    }
}

// Only what a file reader would read is hashed: a missing file, a directory, a file above the
// limit give nothing, and a FIFO or a device neither blocks nor is read without end.
TEST(FileSha256, NothingForAFileTheReadersRefuse)
{
    const ScratchFile file("abcd");
    EXPECT_FALSE(FileSha256(file.path + ".missing", 100).has_value());
    EXPECT_FALSE(FileSha256(file.path, 3).has_value());
    EXPECT_TRUE(FileSha256(file.path, 4).has_value());
    EXPECT_FALSE(FileSha256(std::filesystem::temp_directory_path().string(), 100).has_value());
#ifndef _WIN32
    EXPECT_FALSE(FileSha256("/dev/zero", 100).has_value());

    const std::string fifo = file.path + ".fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto digest = std::async(std::launch::async, [&] { return FileSha256(fifo, 100); });
    if (digest.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Blocked in the open: give it a writer that closes at once, so that it ends.
        ADD_FAILURE() << "FileSha256 blocked on a FIFO";
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    EXPECT_FALSE(digest.get().has_value());
    std::filesystem::remove(fifo);
#endif
}

} // namespace
