// Reading a whole input file: only a regular file within the limit is read, and everything else is
// refused on the open file before a byte is read, so nothing can block or fill memory.
#include "base/FileRead.h"
#include "base/FileWrite.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>

#include "support/Pty.h"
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

namespace {

// The end of a file that grows by lines: the whole of a small one, the lines that begin within the
// last `limit` bytes of a larger one, never a line's tail.
TEST(ReadInputFileTail, ReadsTheLinesThatBeginWithinTheLimitFromTheEnd)
{
    ScratchDir dir;
    const std::string lines = "first line\nsecond\nthird line\n"; // 11 + 7 + 11 bytes
    const struct {
        uint64_t limit;
        std::string content;
        uint64_t skipped;
    } cases[] = {
        {1000, lines, 0},
        {lines.size(), lines, 0},
        {lines.size() - 1, "second\nthird line\n", 11}, // the first line's first byte is cut: all of it goes
        {18, "second\nthird line\n", 11},               // "second" begins exactly at the limit
        {17, "third line\n", 18},
        {5, "", lines.size()},                          // no line begins inside: nothing
    };
    const std::string path = dir.File("history.jsonl", lines);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        std::string content = "kept";
        uint64_t skipped = 99;
        const FileReadResult result = ReadInputFileTail(path, c.limit, content, skipped);
        EXPECT_EQ(result.outcome, FileRead::Read);
        EXPECT_EQ(result.size, lines.size());
        EXPECT_EQ(content, c.content);
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_EQ(skipped + content.size(), lines.size());
    }

    std::string content = "kept";
    uint64_t skipped = 0;
    const FileReadResult missing = ReadInputFileTail((fs::path(dir.path) / "none").string(), 10, content, skipped);
    EXPECT_EQ(missing.outcome, FileRead::CannotOpen);
    EXPECT_TRUE(missing.missing);
    EXPECT_EQ(ReadInputFileTail(dir.path, 10, content, skipped).outcome, FileRead::NotRegular);
    EXPECT_EQ(content, "kept");
}

// A pipe where the history should be is refused at once, as the whole-file read does.
TEST(ReadInputFileTail, PipeWithoutWriterIsRefusedAtOnce)
{
#ifdef _WIN32
    const std::string path = "\\\\.\\pipe\\skymont-filetail-" + std::to_string(std::random_device{}());
    const HANDLE server = ::CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                             4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
#else
    ScratchDir dir;
    const std::string path = (fs::path(dir.path) / "history.jsonl").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
#endif
    std::string content;
    uint64_t skipped = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadInputFileTail(path, 1u << 20, content, skipped).outcome, FileRead::NotRegular);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
#ifdef _WIN32
    ::CloseHandle(server);
#endif
}

// An output file is created or replaced; a folder, a pipe or a device is refused with why, and
// left as it was.
TEST(WriteOutputFile, WritesRegularFilesAndRefusesFoldersPipesAndDevices)
{
    ScratchDir dir;
    std::string error;
    const std::string fresh = (fs::path(dir.path) / "report.html").string();
    ASSERT_TRUE(WriteOutputFile(fresh, "<p>new</p>", error)) << error;
    std::string content;
    ASSERT_EQ(ReadInputFile(fresh, 100, content).outcome, FileRead::Read);
    EXPECT_EQ(content, "<p>new</p>");
    ASSERT_TRUE(WriteOutputFile(fresh, "short", error)) << error; // replaced, not overwritten in part
    ASSERT_EQ(ReadInputFile(fresh, 100, content).outcome, FileRead::Read);
    EXPECT_EQ(content, "short");

    struct Case {
        std::string path;
        std::string why;
    };
    std::vector<Case> cases = {{dir.path, "it is a folder, not a file"},
                               {(fs::path(dir.path) / "no-folder" / "r.html").string(), std::strerror(ENOENT)}};
#ifdef _WIN32
    cases.push_back({"NUL", "it is a device, not a file"});
#else
    const std::string pipe = (fs::path(dir.path) / "pipe.html").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    cases.push_back({pipe, "it is a named pipe, not a file"});
    // A device of the test's own (a pseudo-terminal, in whose folder nothing can be created), never
    // one of the system's: as root, a fault in the checks would rename a new file over it.
    Pty device;
    ASSERT_FALSE(device.path.empty());
    cases.push_back({device.path, "it is a device, not a file"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        error.clear();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(WriteOutputFile(c.path, "x", error));
        EXPECT_EQ(error, c.why);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

} // namespace
