// The wire trace of skymont-cli, read back after an upload against skymont-sim.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Processes.h"
#include "support/TraceReader.h"

namespace {

using namespace e2e;

constexpr char kKey[] = "VUVIZEVA";

class CliTrace : public ::testing::Test {
protected:
    void SetUp() override { MakeSamples(dir / "samples"); }
    std::string Sample(const std::string& name) const { return dir.Path() + "/samples/" + name; }
    Finished Cli(std::vector<std::string> args, std::map<std::string, std::string> env)
    {
        args.insert(args.begin(), BinDir() + "/skymont-cli");
        return e2e::Run(args, env, dir.Path(), 60);
    }
    std::vector<tracefile::Event> ReadTrace(const std::string& path, std::vector<std::string>* headers = nullptr)
    {
        std::vector<std::string> unreadable;
        std::vector<tracefile::Event> events = tracefile::Read(ReadFile(path), headers, &unreadable);
        EXPECT_TRUE(unreadable.empty()) << unreadable.front();
        return events;
    }

    ScratchDir dir;
};

// A traced upload with block 1 rejected once: the trace holds the port-select text, the resent
// pair, and every block the ACU accepted byte for byte, so that the image the simulator received
// can be rebuilt from the trace alone.
TEST_F(CliTrace, ATracedUploadCanBeRebuiltFromItsTrace)
{
    Sim sim(dir, {"--family", "R7", "--reject-block", "1"});
    ASSERT_TRUE(sim.Started());
    const std::string tracePath = dir / "wire.txt";
    const Finished run = Cli({"upload", Sample("ACU_BP_J4_MAIN_1.25.fw"), "--port", "COM7", "--yes", "--trace", tracePath},
                             {{"SKYMONT_PORTS", "COM7=" + sim.LinkPath()}});
    const auto received = sim.Stop();
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    std::vector<std::string> headers;
    const std::vector<tracefile::Event> events = ReadTrace(tracePath, &headers);
    ASSERT_FALSE(headers.empty());
    EXPECT_NE(headers[0].find("wire trace of skymont-cli"), std::string::npos) << headers[0];
    ASSERT_GT(events.size(), 10u);
    EXPECT_EQ(events[0].what, "open 57600 baud, read timeout 1 ms");
    EXPECT_EQ(events[1].request, "port select");
    EXPECT_EQ(std::string(events[1].bytes.begin(), events[1].bytes.end()), "S***{TX 9}z");

    // Each block packet and the reply that followed it on the same request.
    std::map<int, std::vector<uint8_t>> accepted; // block number -> the packet the ACU took last
    int resent = 0, rejected = 0, handshakes = 0, probes = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const tracefile::Event& e = events[i];
        EXPECT_EQ(e.port, "COM7");
        // The generation probe (block 0 of 0xFF data) is named for what it is, not as a block.
        if (e.what == ">" && e.request == "generation probe" && e.bytes.size() == 260u && e.bytes[3] == 0xFF)
            ++probes;
        if (e.what == "<" && e.request.rfind("handshake", 0) == 0 && e.bytes == std::vector<uint8_t>{0xAB})
            ++handshakes;
        if (e.what != ">" || e.request.rfind("block ", 0) != 0)
            continue;
        ASSERT_EQ(e.bytes.size(), 260u) << e.request;
        const int block = (e.bytes[1] << 8) | e.bytes[2];
        const bool again = e.request.find(", again") != std::string::npos;
        EXPECT_EQ(e.request, "block " + std::to_string(block) + (again ? ", again" : ""));
        resent += again ? 1 : 0;
        ASSERT_LT(i + 1, events.size());
        const tracefile::Event& reply = events[i + 1];
        ASSERT_EQ(reply.what, "<") << e.request;
        EXPECT_EQ(reply.request, e.request);
        ASSERT_EQ(reply.bytes.size(), 1u) << e.request << " " << reply.note;
        if (reply.bytes[0] == 0xE0)
            accepted[block] = e.bytes;
        else
            ++rejected;
    }
    EXPECT_GE(handshakes, 1);
    // The generation probe (refused by the old bootloader) asked, and block 1 rejected once.
    EXPECT_GE(probes, 1);
    EXPECT_GE(rejected, 1);
    EXPECT_GE(resent, 2); // the pair from block 0 again
    ASSERT_EQ(std::to_string(accepted.size()), received.at("blocks"));

    // The image the simulator kept: blocks 0.. unscrambled (block 0 is sent as it is).
    std::string image;
    for (const auto& [block, packet] : accepted) {
        ASSERT_EQ(static_cast<size_t>(block), image.size() / 256);
        for (int i = 0; i < 256; ++i) {
            const uint8_t sent = packet[3 + static_cast<size_t>(i)];
            image += static_cast<char>(block == 0 ? sent : static_cast<uint8_t>(sent - kKey[(block + i) % 8]));
        }
    }
    EXPECT_EQ(image, ReadFile(dir / "image"));
}

// Nothing is traced unless asked for; SKYMONT_TRACE asks as --trace does; "-" is standard error.
// A trace file that cannot be written, or that is no regular file (the serial device itself, a
// named pipe without a reader, a folder, another device), stops the command with its path and why
// before it touches the port: nothing reaches the line.
TEST_F(CliTrace, TheTraceGoesWhereItWasAskedForOrTheRunStops)
{
    constexpr char kLink[] = "<the port's own device>";
    struct Case {
        const char* name;
        std::vector<std::string> extra; // kLink stands for the simulator's device
        std::string variable;           // SKYMONT_TRACE, empty: not set
        int status;
        std::string written;            // the file that must hold the trace, "-": standard error, empty: none
        std::string why;                // the reason given when the run stops
    };
    const std::string unwritable = dir / "no-such-folder/wire.txt";
    const std::string fifo = dir / "wire.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    const Case cases[] = {
        {"variable", {}, dir / "from-env.txt", 0, dir / "from-env.txt", ""},
        {"option over variable", {"--trace", dir / "from-option.txt"}, dir / "not-this.txt", 0, dir / "from-option.txt", ""},
        {"standard error", {"--trace", "-"}, "", 0, "-", ""},
        {"unwritable", {"--trace", unwritable}, "", 1, "", ""},
        {"the serial device", {"--trace", kLink}, "", 1, "", "it is a device, not a file"},
        {"named pipe", {}, fifo, 1, "", "it is a named pipe, not a file"},
        {"folder", {"--trace", dir / "folder"}, "", 1, "", "it is a folder, not a file"},
        {"another device", {"--trace", "/dev/null"}, "", 1, "", "it is a device, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim sim(dir, {"--family", "R7"});
        ASSERT_TRUE(sim.Started());
        std::vector<std::string> args = {"upload", Sample("ACU_BP_J4_MAIN_1.25.fw"), "--port", "COM7", "--yes"};
        for (const std::string& a : c.extra)
            args.push_back(a == kLink ? sim.LinkPath() : a);
        std::map<std::string, std::string> env = {{"SKYMONT_PORTS", "COM7=" + sim.LinkPath()}};
        if (!c.variable.empty())
            env["SKYMONT_TRACE"] = c.variable;
        const auto start = std::chrono::steady_clock::now();
        const Finished run = Cli(args, env);
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto received = sim.Stop();
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.written == "-") {
            EXPECT_NE(run.err.find("open 57600 baud, read timeout 1 ms"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("handshake"), std::string::npos) << run.err;
        } else if (!c.written.empty()) {
            const std::vector<tracefile::Event> events = ReadTrace(c.written);
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events[0].what, "open 57600 baud, read timeout 1 ms");
        } else {
            std::string path = c.variable.empty() ? c.extra.back() : c.variable;
            if (path == kLink)
                path = sim.LinkPath();
            EXPECT_NE(run.err.find("skymont-cli: the wire trace " + path + " cannot be written: " + c.why),
                      std::string::npos)
                << run.err;
            EXPECT_LT(seconds, 10.0);
            // Nothing reached the line: no handshake, and no text taken for requests.
            EXPECT_EQ(received.at("handshakes"), "0");
            EXPECT_EQ(received.at("erases"), "0") << sim.Errors();
            EXPECT_EQ(received.at("executes"), "0") << sim.Errors();
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "not-this.txt"));
}

} // namespace
