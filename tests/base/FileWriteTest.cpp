// The one way out for every file the tool writes: only a regular file or a new one, never without
// blocking, never a file the run reads, and a replacement that is all or nothing.
#include "base/FileWrite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/ScratchFolder.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "support/Pty.h"
#endif

namespace {

namespace fs = std::filesystem;

std::string Put(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string Content(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names in a folder, to see that nothing was left behind.
std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

using Clock = std::chrono::steady_clock;

#ifndef _WIN32
// Whatever is not a regular file is refused by both kinds of output, at once (a pipe without a
// reader would otherwise hold the program for good), and nothing reaches a device behind a link.
TEST(OutputFile, RefusesPipesDevicesAndFoldersAlsoBehindSymbolicLinks)
{
    scratch::Folder dir("skymont-output");
    Pty device;
    ASSERT_FALSE(device.path.empty());
    const std::string pipe = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string folder = dir / "folder";
    fs::create_directory(folder);
    struct Case {
        std::string target;
        std::string why;
    } cases[] = {
        {pipe, "it is a named pipe, not a file"},
        // A device of the test's own, never one of the system's: as root, a fault in these checks
        // would rename a new file over the system's device (/dev/null became a regular file so).
        {device.path, "it is a device, not a file"},
        {folder, "it is a folder, not a file"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string link = dir / ("link" + std::to_string(n++) + ".jsonl");
        fs::create_symlink(c.target, link);
        for (const std::string& path : {c.target, link}) {
            for (const auto mode : {OutputFile::Mode::Append, OutputFile::Mode::Replace}) {
                SCOPED_TRACE(path + (mode == OutputFile::Mode::Append ? " appended" : " replaced"));
                const auto start = Clock::now();
                std::string error;
                OutputFile file;
                EXPECT_FALSE(file.Open(path, mode, error));
                EXPECT_EQ(error, c.why);
                EXPECT_FALSE(file.IsOpen());
                EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
            }
            std::string error;
            EXPECT_FALSE(AppendWholeLine(path, "{\"line\":1}\n", error)) << path;
            EXPECT_EQ(error, c.why);
        }
    }
    EXPECT_TRUE(device.Receive(100).empty()) << "bytes reached the device";
    EXPECT_TRUE(fs::is_directory(folder) && fs::is_empty(folder));
}
#endif

// The history, the file chosen for upload and every other named input are refused to every output
// but their own append, by identity: through a symbolic link and a hard link as well.
TEST(OutputFile, NeverWritesAFileTheRunReads)
{
    scratch::Folder dir("skymont-output");
    const std::string history = Put(dir / "history.jsonl", "{\"old\":1}\n");
    const std::string firmware = Put(dir / "CTR.fw", "firmware");
    ProtectInput(history, "the upload history");
    ProtectInput(firmware, "the file being uploaded");
    std::vector<std::pair<std::string, std::string>> aliases = {
        {history, "it is the upload history (" + history + ")"},
        {firmware, "it is the file being uploaded (" + firmware + ")"},
    };
#ifndef _WIN32
    fs::create_symlink(history, dir / "report.html");
    fs::create_hard_link(firmware, dir / "hard.fw");
    aliases.push_back({dir / "report.html", aliases[0].second});
    aliases.push_back({dir / "hard.fw", aliases[1].second});
#endif
    for (const auto& [path, why] : aliases) {
        for (const auto mode : {OutputFile::Mode::Append, OutputFile::Mode::Replace}) {
            SCOPED_TRACE(path);
            std::string error;
            OutputFile file;
            EXPECT_FALSE(file.Open(path, mode, error));
            EXPECT_EQ(error, why);
        }
        std::string error;
        EXPECT_FALSE(WriteOutputFile(path, "<html>", error));
        EXPECT_EQ(error, why);
    }
    std::string error;
    OutputFile historyAppend; // the history's own append may be the history, nothing else
    EXPECT_FALSE(historyAppend.Open(firmware, OutputFile::Mode::Append, error, history));
    EXPECT_TRUE(AppendWholeLine(history, "{\"new\":2}\n", error)) << error;
    EXPECT_EQ(Content(history), "{\"old\":1}\n{\"new\":2}\n");
    EXPECT_EQ(Content(firmware), "firmware");
}

// An input named before it exists is protected once it does: an append that would create it (a
// trace named as a history not written yet) is refused and takes the file it made back. An output
// already open stops at its next write once its file is named as an input.
TEST(OutputFile, ProtectsInputsCreatedLaterAndStopsAnOpenOutputThatBecomesOne)
{
    scratch::Folder dir("skymont-output");
    const std::string history = dir / "history.jsonl";
    ProtectInput(history, "the upload history");
    std::string error;
    OutputFile trace;
    EXPECT_FALSE(trace.Open(history, OutputFile::Mode::Append, error));
    EXPECT_EQ(error, "it is the upload history (" + history + ")");
    EXPECT_FALSE(fs::exists(history));
    // Also where the history's folder is not there yet, and by another name of the same path.
    const std::string unborn = dir / "state/skymont/history.jsonl";
    ProtectInput(unborn, "the upload history");
    for (const std::string& name : {unborn, dir / "state/./skymont/../skymont/history.jsonl"}) {
        SCOPED_TRACE(name);
        OutputFile early;
        EXPECT_FALSE(early.Open(name, OutputFile::Mode::Append, error));
        EXPECT_EQ(error, "it is the upload history (" + unborn + ")");
    }
    EXPECT_FALSE(fs::exists(dir / "state"));

    const std::string chosen = dir / "chosen.fw";
    OutputFile open;
    ASSERT_TRUE(open.Open(chosen, OutputFile::Mode::Append, error)) << error;
    ASSERT_TRUE(open.Write("line 1\n", error)) << error;
    ProtectInput(chosen, "the file chosen for upload");
    EXPECT_FALSE(open.Write("line 2\n", error));
    EXPECT_EQ(error, "it is the file chosen for upload (" + chosen + ")");
    EXPECT_FALSE(open.IsOpen());
    EXPECT_EQ(Content(chosen), "line 1\n");

    // A replacement whose target is named as an input after its last write is not renamed over
    // it, and leaves nothing behind.
    const std::string firmware = Put(dir / "later.fw", "firmware");
    OutputFile report;
    ASSERT_TRUE(report.Open(firmware, OutputFile::Mode::Replace, error)) << error;
    ASSERT_TRUE(report.Write("<html>", error)) << error;
    ProtectInput(firmware, "the file being uploaded");
    EXPECT_FALSE(report.Finish(error));
    EXPECT_EQ(error, "it is the file being uploaded (" + firmware + ")");
    EXPECT_EQ(Content(firmware), "firmware");
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"chosen.fw", "later.fw"}));
}

// A replacement goes to a new file beside the target and is renamed over it: the old file stays
// whole until then, an abandoned one leaves it as it was and no file behind, and a symbolic link
// to a regular file stays a link to the new content.
TEST(OutputFile, ReplacesAllOrNothing)
{
    scratch::Folder dir("skymont-output");
    const std::string report = Put(dir / "visit.html", "old report");
    {
        std::string error;
        OutputFile file;
        ASSERT_TRUE(file.Open(report, OutputFile::Mode::Replace, error)) << error;
        ASSERT_TRUE(file.Write("new", error)) << error;
        EXPECT_EQ(Content(report), "old report");
    } // abandoned
    EXPECT_EQ(Content(report), "old report");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"visit.html"});

    std::string error;
    ASSERT_TRUE(WriteOutputFile(report, "short", error)) << error;
    EXPECT_EQ(Content(report), "short");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"visit.html"});
#ifndef _WIN32
    ::chmod(report.c_str(), 0600);
    const std::string link = dir / "latest.html";
    fs::create_symlink("visit.html", link);
    ASSERT_TRUE(WriteOutputFile(link, "through the link", error)) << error;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Content(report), "through the link");
    struct stat info {};
    ASSERT_EQ(::stat(report.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u); // a replaced file keeps its permissions
#endif
}

#ifndef _WIN32
// What is at a report's or an export's path can change while the new content is being written: a
// named pipe, or a link to a device, put there right before the rename stays as it is, the new
// content goes nowhere (no byte reaches the device) and nothing is left behind. Also when the
// path is a link whose regular target is the one that changes.
TEST(OutputFile, AReplacementMeetsAPipeOrADevicePutAtItsPathRightBeforeTheRename)
{
    scratch::Folder dir("skymont-output");
    Pty device;
    ASSERT_FALSE(device.path.empty());
    enum class Thing { Pipe, DeviceLink };
    struct Case {
        const char* name;
        bool oldFile;      // a report was there when the new one was begun
        bool throughLink;  // the path named is a link to visit.html, which changes
        Thing put;
        const char* why;
    };
    const Case cases[] = {
        {"a new report, then a pipe", false, false, Thing::Pipe, "it is a named pipe, not a file"},
        {"an old report, then a pipe", true, false, Thing::Pipe, "it is a named pipe, not a file"},
        {"a new export, then a device", false, false, Thing::DeviceLink, "it is a device, not a file"},
        {"an old export, then a device", true, false, Thing::DeviceLink, "it is a device, not a file"},
        {"a link's target, then a pipe", true, true, Thing::Pipe, "it is a named pipe, not a file"},
        {"a link's target, then a device", true, true, Thing::DeviceLink, "it is a device, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string changing = dir / "visit.html";
        const std::string named = c.throughLink ? dir / "latest.html" : changing;
        if (c.oldFile)
            Put(changing, "old report");
        if (c.throughLink)
            fs::create_symlink("visit.html", named);
        std::string error;
        OutputFile file;
        ASSERT_TRUE(file.Open(named, OutputFile::Mode::Replace, error)) << error;
        ASSERT_TRUE(file.Write("<html>new report</html>", error)) << error;

        fs::remove(changing);
        if (c.put == Thing::Pipe)
            ASSERT_EQ(::mkfifo(changing.c_str(), 0600), 0);
        else
            fs::create_symlink(device.path, changing);
        const auto start = Clock::now();
        EXPECT_FALSE(file.Finish(error));
        EXPECT_EQ(error, c.why);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
        if (c.put == Thing::Pipe) {
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(changing)));
        } else {
            ASSERT_TRUE(fs::is_symlink(changing));
            EXPECT_EQ(fs::read_symlink(changing), device.path);
        }
        if (c.throughLink) {
            EXPECT_TRUE(fs::is_symlink(named));
            EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"latest.html", "visit.html"}));
        } else {
            EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"visit.html"});
        }
        fs::remove(changing);
        fs::remove(named);
    }
    EXPECT_TRUE(device.Receive(100).empty()) << "bytes reached the device";
}
#endif

} // namespace
