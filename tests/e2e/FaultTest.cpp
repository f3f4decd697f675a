// Uploads over a faulty line: skymont-cli against skymont-sim with a relay between them that cuts
// the line, pulls the port, turns answers into noise or holds them just inside or just outside
// the reply windows. Every run ends in bounded time with its result text and exit status, and a
// failed write is never reported as written.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "FaultyLine.h"
#include "Processes.h"
#include "support/TraceReader.h"
#include "library/EEPROMLoader.h"

namespace {

using namespace e2e;

const std::string kWritten = "The uploaded program is successfully written.";
const std::string kLibraryWritten = "The uploaded library data is successfully written.";
const std::string kFailed = "Unknown Error!";
const std::string kLibraryFailed = "Unknown Error";

std::string LastLine(const std::string& out)
{
    const size_t end = out.size() && out.back() == '\n' ? out.size() - 1 : out.size();
    const size_t start = out.rfind('\n', end ? end - 1 : 0);
    return out.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

struct FaultCase {
    const char* name;
    std::vector<std::string> sim;
    const char* file;         // a sample file
    LineFaults faults;
    std::vector<std::string> cli;
    // Expected: "written" (success), "failed" (exit 1 with the result text), "either" (a slow
    // device whose late answers may still be counted: failure, or success with the whole image
    // on the device), or "no answer" (exit 1 before any upload).
    const char* outcome;
    bool portGone;            // the tool says the port is gone
    int withinSeconds;        // the run ends within this time
    int com;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultyLineUpload : public ::testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override { manifest = MakeSamples(dir / "samples"); }
    std::string Sample(const std::string& name) const { return dir.Path() + "/samples/" + name; }
    bool IsLibrary() const { return std::string(GetParam().file).ends_with(".ilf"); }

    // The image the simulator holds is the sample's whole image.
    void ExpectWholeImage(const std::map<std::string, std::string>& received)
    {
        const FaultCase& c = GetParam();
        if (IsLibrary()) {
            CEEPROMLoader pages;
            if (c.sim[1] == "L4")
                pages.ANT_L::CEEPROMLoader::LoadFile(Sample(c.file));
            else
                pages.CEEPROMLoader::LoadFile(Sample(c.file));
            ASSERT_TRUE(received.count("pages"));
            EXPECT_EQ(received.at("pages"), std::to_string(pages.UsedPageCount()));
            return;
        }
        // The image the tool sends: the FW/X image for a new bootloader, else the plain image.
        const bool newBootloader = c.sim.size() > 3 && c.sim[3] == "new";
        const std::string key = std::string(c.file) + (std::string(c.file).ends_with(".fwx") ? (newBootloader ? " FWX" : " FWA") : " image");
        ASSERT_TRUE(manifest.count(key)) << key;
        const std::string image = ReadFile(dir / "image");
        ASSERT_GE(image.size(), static_cast<size_t>(manifest[key].bytes));
        EXPECT_EQ(Sum16(image.substr(0, static_cast<size_t>(manifest[key].bytes))), manifest[key].sum);
    }

    ScratchDir dir;
    std::map<std::string, ManifestEntry> manifest;
};

TEST_P(FaultyLineUpload, EndsInTimeWithItsResult)
{
    const FaultCase& c = GetParam();
    Sim sim(dir, c.sim);
    ASSERT_TRUE(sim.Started()) << sim.Errors();
    FaultyLine line(sim.LinkPath(), dir / "line", c.faults);
    ASSERT_TRUE(line.Started());

    const std::string com = "COM" + std::to_string(c.com);
    std::vector<std::string> argv = {BinDir() + "/skymont-cli", "upload", Sample(c.file), "--port", com, "--yes"};
    argv.insert(argv.end(), c.cli.begin(), c.cli.end());
    const auto start = std::chrono::steady_clock::now();
    const Finished run = e2e::Run(argv, {{"SKYMONT_PORTS", com + "=" + line.Path()}}, dir.Path(), 120);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto received = sim.Stop();

    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_LT(seconds, c.withinSeconds) << run.out << run.err;
    const std::string written = IsLibrary() ? kLibraryWritten : kWritten;
    const std::string failed = IsLibrary() ? kLibraryFailed : kFailed;
    const std::string outcome = c.outcome;
    if (outcome == "written" || (outcome == "either" && run.status == 0)) {
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(LastLine(run.out), written) << run.out << run.err;
        ExpectWholeImage(received);
    } else if (outcome == "failed" || outcome == "either") {
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_EQ(LastLine(run.out), failed) << run.out << run.err;
    } else {
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_EQ(run.out.find("uploading....."), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("skymont-cli: the target did not answer within"), std::string::npos) << run.err;
    }
    const std::string gone = "skymont-cli: " + com + " is gone: the line was dropped during the upload.";
    EXPECT_EQ(run.err.find(gone) != std::string::npos, c.portGone) << run.err;
}

LineFaults Cut(int afterPacketAnswers)
{
    LineFaults f;
    f.cutAfterPacketAnswers = afterPacketAnswers;
    return f;
}
LineFaults Noise(int fromPacket)
{
    LineFaults f;
    f.noiseFromPacket = fromPacket;
    return f;
}
LineFaults Slow(int controlMs, int packetMs)
{
    LineFaults f;
    f.controlDelayMs = controlMs;
    f.packetDelayMs = packetMs;
    return f;
}

const std::vector<std::string> kXNew = {"--family", "X", "--bootloader", "new"};
const std::vector<std::string> kL4Old = {"--family", "L4", "--bootloader", "old"};
const std::vector<std::string> kR7New = {"--family", "R7", "--bootloader", "new"};
const std::vector<std::string> kXLibrary = {"--family", "X"};
const std::vector<std::string> kL4Library = {"--family", "L4"};

// Reply windows of the tool: handshakes 30 reads of 1 ms; blocks 300 reads within 500 ms (the newer
// R7/R5 bootloader 100 reads within 200 ms); pages of the L4 layout 100 reads within 200 ms, of
// the top layout 100 reads. "Inside" holds answers well within the read count, "outside" beyond
// the elapsed limit.
INSTANTIATE_TEST_SUITE_P(
    E2e, FaultyLineUpload,
    ::testing::Values(
        // The line cut, and the port gone with it, part-way through.
        FaultCase{"CutMidFirmware", kXNew, "XSERIES_MAIN_2.00.fwx", Cut(3), {}, "failed", true, 30, 2},
        FaultCase{"CutMidLibrary", kL4Library, "LSERIES_LIB.ilf", Cut(3), {}, "failed", true, 30, 3},
        // The adapter pulled after the target answered the probe, before the first data packet.
        FaultCase{"PulledBeforeUpload", kL4Old, "CTR_L4_PCU_2.10.fw", Cut(0), {}, "failed", true, 60, 4},
        // A device that answers noise.
        FaultCase{"NoiseMidFirmware", kXNew, "XSERIES_MAIN_2.00.fwx", Noise(2), {}, "failed", false, 30, 5},
        FaultCase{"NoiseMidLibrary", kXLibrary, "XSERIES_LIB.ilf", Noise(2), {}, "failed", false, 30, 6},
        FaultCase{"NoiseFromTheStart", kL4Old, "CTR_L4_PCU_2.10.fw", Noise(0), {"--wait", "2"}, "no answer", false,
                  15, 7},
        // Slow answers just inside every window.
        FaultCase{"SlowInsideL4Firmware", kL4Old, "CTR_L4_PCU_2.10.fw", Slow(12, 220), {}, "written", false, 40, 8},
        FaultCase{"SlowInsideR7NewFirmware", kR7New, "R7_MAIN_1.30.fwx", Slow(12, 60), {}, "written", false, 40, 9},
        FaultCase{"SlowInsideL4Library", kL4Library, "LSERIES_LIB.ilf", Slow(12, 60), {}, "written", false, 40, 10},
        // Slow answers just outside the windows.
        FaultCase{"SlowOutsideHandshake", kL4Old, "CTR_L4_PCU_2.10.fw", Slow(60, 0), {"--wait", "3"}, "no answer",
                  false, 15, 11},
        FaultCase{"SlowOutsideBlocks", kXNew, "XSERIES_MAIN_2.00.fwx", Slow(0, 600), {}, "either", false, 60, 12},
        FaultCase{"SlowOutsidePages", kL4Library, "LSERIES_LIB.ilf", Slow(0, 260), {}, "either", false, 60, 13}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Answers carry no packet number, so an answer that comes after its window could be read as the
// answer to a later packet; a device that also refuses one packet would then leave a block or a
// page missing under a "written". The tool drops late answers, so these end failed (or written
// with the whole image on the device).
INSTANTIATE_TEST_SUITE_P(
    LateAnswers, FaultyLineUpload,
    ::testing::Values(FaultCase{"RefusedPageAnsweredLate",
                                {"--family", "L4", "--reject-page", "3:1:E5"},
                                "LSERIES_LIB.ilf",
                                Slow(0, 260),
                                {},
                                "either",
                                false,
                                60,
                                14},
                      FaultCase{"RefusedBlockAnsweredLate",
                                {"--family", "X", "--bootloader", "new", "--reject-block", "3:1:E1"},
                                "XSERIES_MAIN_2.00.fwx",
                                Slow(0, 600),
                                {},
                                "either",
                                false,
                                60,
                                15}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// An adapter pulled part-way through an upload ends it at once, not after the block retries on a
// port that is no longer there: within 2 s of the pull the command line has said the port is
// gone, and the history line says it too.
TEST(PulledAdapter, EndsTheUploadAtOnceAndTheHistorySaysSo)
{
    ScratchDir dir;
    MakeSamples(dir / "samples");
    Sim sim(dir, kL4Old);
    ASSERT_TRUE(sim.Started()) << sim.Errors();
    FaultyLine line(sim.LinkPath(), dir / "line", Cut(3));
    ASSERT_TRUE(line.Started());

    // The relay removes the line's path the moment it pulls the adapter.
    std::atomic<bool> done{false};
    std::chrono::steady_clock::time_point pulledAt{};
    std::thread watch([&] {
        while (!done && std::filesystem::exists(line.Path()))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pulledAt = std::chrono::steady_clock::now();
    });
    const Finished run = e2e::Run({BinDir() + "/skymont-cli", "upload", dir.Path() + "/samples/CTR_L4_PCU_2.10.fw",
                                   "--port", "COM16", "--yes"},
                                  {{"SKYMONT_PORTS", "COM16=" + line.Path()}}, dir.Path(), 120);
    const auto end = std::chrono::steady_clock::now();
    done = true;
    watch.join();
    sim.Stop();

    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(LastLine(run.out), kFailed) << run.out;
    const std::string gone = "COM16 is gone: the line was dropped during the upload.";
    EXPECT_NE(run.err.find(gone), std::string::npos) << run.err;
    EXPECT_LT(std::chrono::duration<double>(end - pulledAt).count(), 2.0) << run.out << run.err;

    const std::string history = ReadFile(HistoryPathFor(dir.Path()));
    EXPECT_NE(history.find("\"portGone\":\"" + gone + "\""), std::string::npos) << history;
    EXPECT_NE(history.find("\"success\":false"), std::string::npos) << history;
}

} // namespace

namespace {

// The adapter pulled during the generation probe (an L4 with an old bootloader probes with a block
// packet) and during block 0 (an X series asks its generation with short requests, so its first
// data packet is block 0). Every loop stops at once; the history, the trace's footer and the
// command line tell the same story: the port gone, and a file named as sent only when a packet's
// write succeeded, with as many blocks as the trace shows going out.
TEST(PulledAdapter, DuringTheProbeOrBlockZeroTheHistoryAndTraceSayWhatWentOut)
{
    const struct {
        const char* name;
        std::vector<std::string> sim;
        const char* file;
        bool imageNamed; // the trace names the image to be sent (the probe was over)
    } cases[] = {
        {"during the generation probe", kL4Old, "CTR_L4_PCU_2.10.fw", false},
        {"during block 0", kXNew, "XSERIES_MAIN_2.00.fwx", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        MakeSamples(dir / "samples");
        Sim sim(dir, c.sim);
        ASSERT_TRUE(sim.Started()) << sim.Errors();
        FaultyLine line(sim.LinkPath(), dir / "line", Cut(0));
        ASSERT_TRUE(line.Started());
        const std::string trace = dir / "wire.txt";
        const Finished run = e2e::Run({BinDir() + "/skymont-cli", "upload", dir.Path() + "/samples/" + c.file, "--port",
                                       "COM16", "--yes", "--trace", trace},
                                      {{"SKYMONT_PORTS", "COM16=" + line.Path()}}, dir.Path(), 120);
        sim.Stop();
        ASSERT_FALSE(run.timedOut) << run.out << run.err;
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        const std::string gone = "COM16 is gone: the line was dropped during the upload.";
        EXPECT_NE(run.err.find(gone), std::string::npos) << run.err;

        const std::string wire = ReadFile(trace);
        const size_t upload = wire.find("upload begins:");
        ASSERT_NE(upload, std::string::npos) << wire;
        // Writes that failed are marked in the trace; the packets that went out are those without.
        int probeBlocks = 0, blocksOut = 0;
        for (const tracefile::Event& e : tracefile::Read(wire.substr(wire.rfind('\n', upload) + 1))) {
            if (e.what != ">" || e.bytes.size() < 260)
                continue;
            if (e.request.starts_with("generation probe"))
                ++probeBlocks;
            else if (e.request.starts_with("block ") && e.note.find("write failed") == std::string::npos)
                ++blocksOut;
        }
        EXPECT_LE(probeBlocks, 1) << "the probe went on after the port was gone\n" << wire;
        EXPECT_EQ(wire.find("sends the ") != std::string::npos, c.imageNamed) << wire;
        const size_t end = wire.rfind("end: result ");
        ASSERT_NE(end, std::string::npos) << wire;
        const std::string footer = wire.substr(end, wire.find('\n', end) - end);
        EXPECT_NE(footer.find(", " + std::to_string(blocksOut) + " blocks sent"), std::string::npos) << wire;
        EXPECT_NE(footer.find("the port was found gone after"), std::string::npos) << footer;

        const std::string history = ReadFile(HistoryPathFor(dir.Path()));
        EXPECT_NE(history.find("\"portGone\":\"" + gone + "\""), std::string::npos) << history;
        EXPECT_NE(history.find("\"blocksSent\":" + std::to_string(blocksOut) + ","), std::string::npos) << history;
        EXPECT_EQ(history.find(std::string("\"file\":\"") + dir.Path()) != std::string::npos, blocksOut > 0)
            << history;
        EXPECT_EQ(history.find("\"sha256\":null") != std::string::npos, blocksOut == 0) << history;
    }
}

} // namespace
