// Reading a whole input file: only a regular file within the limit is read, and everything else is
// refused on the open file before a byte is read, so nothing can block or fill memory.
#include "base/FileRead.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

struct ScratchDir {
    ScratchDir()
    {
        path = (fs::temp_directory_path() / ("skymont-fileread-" + std::to_string(std::random_device{}()))).string();
        fs::create_directories(path);
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string File(const std::string& name, const std::string& content) const
    {
        const std::string file = (fs::path(path) / name).string();
        std::ofstream(file, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
        return file;
    }
    std::string path;
};

TEST(ReadInputFile, ReadsRegularFilesWithinTheLimitAndRefusesTheRest)
{
    ScratchDir dir;
    std::string bytes(20000, '\0'); // several reads' worth, with every byte value
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    const std::string folder = (fs::path(dir.path) / "folder.fw").string();
    fs::create_directory(folder);
    const struct {
        std::string path;
        uint64_t limit;
        FileRead outcome;
        uint64_t size;
        std::string content;
    } cases[] = {
        {dir.File("exact.fw", bytes), bytes.size(), FileRead::Read, bytes.size(), bytes},
        {dir.File("empty.fw", ""), 10, FileRead::Read, 0, ""},
        {dir.File("big.fw", bytes), bytes.size() - 1, FileRead::TooLarge, bytes.size(), "kept"},
        {folder, 1u << 20, FileRead::NotRegular, 0, "kept"},
        {(fs::path(dir.path) / "missing.fw").string(), 10, FileRead::CannotOpen, 0, "kept"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string content = "kept";
        const FileReadResult result = ReadInputFile(c.path, c.limit, content);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.size, c.size);
        EXPECT_EQ(content, c.content);
        if (c.outcome == FileRead::CannotOpen) {
            EXPECT_EQ(result.reason, std::strerror(ENOENT));
        }
    }
}

// A pipe that nobody writes to is refused at once instead of blocking the reader.
TEST(ReadInputFile, PipeWithoutWriterIsRefusedAtOnce)
{
#ifdef _WIN32
    const std::string path = "\\\\.\\pipe\\skymont-fileread-" + std::to_string(std::random_device{}());
    const HANDLE server = ::CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                             4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
#else
    ScratchDir dir;
    const std::string path = (fs::path(dir.path) / "pipe.fw").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
#endif
    std::string content = "kept";
    const auto start = std::chrono::steady_clock::now();
    const FileReadResult result = ReadInputFile(path, 1u << 20, content);
    EXPECT_EQ(result.outcome, FileRead::NotRegular);
    EXPECT_EQ(content, "kept");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
#ifdef _WIN32
    ::CloseHandle(server);
#endif
}

} // namespace

#ifdef _WIN32
namespace {

// Without sharing, a file that another program has open is not read; with sharing it is.
TEST(ReadInputFile, WithoutSharingAFileOpenElsewhereIsRefused)
{
    ScratchDir dir;
    const std::string path = dir.File("held.fw", "ACU0abcd");
    const HANDLE other = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    std::string content;
    EXPECT_EQ(ReadInputFile(path, 100, content, FileSharing::None).outcome, FileRead::CannotOpen);
    EXPECT_EQ(ReadInputFile(path, 100, content, FileSharing::Allowed).outcome, FileRead::Read);
    EXPECT_EQ(content, "ACU0abcd");
    ::CloseHandle(other);
    EXPECT_EQ(ReadInputFile(path, 100, content, FileSharing::None).outcome, FileRead::Read);
}

} // namespace
#endif
