// One firmware file into four simulated ACUs at once: two take it, one keeps rejecting a block,
// and one's adapter is pulled part-way. Each port ends on its own; the summary, the exit status
// and the upload history say which failed.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FaultyLine.h"
#include "Processes.h"

namespace {

using namespace e2e;

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

const std::vector<std::string> kXNew = {"--family", "X", "--bootloader", "new"};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The summary table's row for a port (the port's own lines begin "COM11:").
std::string Row(const std::string& out, const std::string& com)
{
    for (const std::string& line : Lines(out))
        if (line.rfind(com + " ", 0) == 0)
            return line;
    return "";
}

std::string Str(const cJSON* o, const char* key)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsString(item) ? item->valuestring : "<not a string>";
}

TEST(ParallelUpload, EachPortEndsOnItsOwnAndTheHistoryHasOneLinePerPort)
{
    ScratchDir samplesDir;
    std::map<std::string, ManifestEntry> manifest = MakeSamples(samplesDir.Path());
    const std::string file = samplesDir / "XSERIES_MAIN_2.00.fwx";
    ASSERT_TRUE(manifest.count("XSERIES_MAIN_2.00.fwx FWX"));
    const ManifestEntry image = manifest["XSERIES_MAIN_2.00.fwx FWX"];

    // COM11, COM12: good ACUs; COM13: an ACU that rejects block 1 every time; COM14: a good ACU
    // whose adapter is pulled after three packets were answered.
    ScratchDir dirs[4];
    Sim good1(dirs[0], kXNew);
    Sim good2(dirs[1], kXNew);
    std::vector<std::string> rejecting = kXNew;
    rejecting.insert(rejecting.end(), {"--reject-block", "1:50"});
    Sim bad(dirs[2], rejecting);
    Sim pulledSim(dirs[3], kXNew);
    for (Sim* sim : {&good1, &good2, &bad, &pulledSim})
        ASSERT_TRUE(sim->Started()) << sim->Errors();
    LineFaults cut;
    cut.cutAfterPacketAnswers = 3;
    FaultyLine pulled(pulledSim.LinkPath(), dirs[3] / "line", cut);
    ASSERT_TRUE(pulled.Started());

    ScratchDir work;
    const CliLaunch cli =
        CliFor({{11, good1.LinkPath()}, {12, good2.LinkPath()}, {13, bad.LinkPath()}, {14, pulled.Path()}});
    auto command = [&cli](const std::vector<std::string>& args) {
        std::vector<std::string> argv = cli.argv;
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    };
    ClearHistory(work.Path());
    const Finished run =
        e2e::Run(command({"upload", file, "--port", "COM11", "--ports", "COM12-COM14", "--yes"}), cli.env, work.Path(), 120);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 1) << run.out << run.err;

    // The two good ACUs hold the whole image.
    for (Sim* sim : {&good1, &good2}) {
        const auto received = sim->Stop();
        ASSERT_TRUE(received.count("image_sum")) << sim->Errors();
    }
    for (const ScratchDir* dir : {&dirs[0], &dirs[1]}) {
        const std::string got = ReadFile(*dir / "image");
        ASSERT_GE(got.size(), static_cast<size_t>(image.bytes));
        EXPECT_EQ(Sum16(got.substr(0, static_cast<size_t>(image.bytes))), image.sum);
    }

    // The summary: one row per port, and which failed.
    const std::string written = "The uploaded program is successfully written.";
    EXPECT_NE(Row(run.out, "COM11").find(" ok "), std::string::npos) << run.out;
    EXPECT_NE(Row(run.out, "COM11").find(written), std::string::npos) << run.out;
    EXPECT_NE(Row(run.out, "COM12").find(" ok "), std::string::npos) << run.out;
    EXPECT_NE(Row(run.out, "COM13").find(" FAILED "), std::string::npos) << run.out;
    EXPECT_NE(Row(run.out, "COM13").find("Check Sum Error"), std::string::npos) << run.out;
    EXPECT_NE(Row(run.out, "COM14").find(" FAILED "), std::string::npos) << run.out;
    // A pinned port counts as present on Windows without being looked at (looking would mean
    // opening it), so there the pulled adapter is not named as gone; the failure is still COM14's.
    if (!UnderWine()) {
        EXPECT_NE(Row(run.out, "COM14").find("COM14 is gone"), std::string::npos) << run.out;
    }
    EXPECT_NE(run.out.find("2 of 4 ports failed."), std::string::npos) << run.out;
    // Each port's own progress lines, and the one question asked once for all.
    for (const char* com : {"COM11", "COM12"})
        EXPECT_NE(run.out.find(std::string(com) + ": 100 %"), std::string::npos) << run.out;
    const std::string question = "Is the USB cable connected to the PC port on the ACU?";
    const size_t asked = run.err.find(question);
    ASSERT_NE(asked, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(question, asked + 1), std::string::npos) << run.err;

    // The history: one whole JSON line per port, nothing mixed.
    const std::string history = ReadFile(HistoryPathFor(work.Path()));
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back(), '\n');
    const std::vector<std::string> lines = Lines(history);
    ASSERT_EQ(lines.size(), 4u) << history;
    std::set<std::string> ports;
    for (const std::string& line : lines) {
        Json json(cJSON_ParseWithLength(line.data(), line.size()), cJSON_Delete);
        ASSERT_TRUE(cJSON_IsObject(json.get())) << line;
        const cJSON* o = json.get();
        const std::string com = Str(o, "comPort");
        ports.insert(com);
        SCOPED_TRACE(com);
        // As the system writes paths: under Wine the Windows path of drive Z: with "\\", as the
        // Windows window's dialog gives them.
        std::string native = file;
        if (UnderWine()) {
            std::replace(native.begin(), native.end(), '/', '\\');
            native = "Z:" + native;
        }
        EXPECT_EQ(Str(o, "file"), native);
        EXPECT_EQ(Str(o, "sha256").size(), 64u);
        EXPECT_EQ(Str(o, "family"), "X/L7/L5");
        EXPECT_EQ(Str(o, "imageKind"), "FW/X");
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(o, "imageLength")->valueint, image.bytes);
        const bool good = com == "COM11" || com == "COM12";
        EXPECT_EQ(cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(o, "success")), good);
        if (com == "COM13") {
            EXPECT_EQ(Str(o, "result"), "E1");
            EXPECT_GT(cJSON_GetObjectItemCaseSensitive(o, "retries")->valueint, 0);
            EXPECT_EQ(Str(o, "device"), RecordedDevice(13, bad.LinkPath()));
        }
        if (com == "COM14") {
            EXPECT_EQ(Str(o, "device"), RecordedDevice(14, pulled.Path())); // noted before the adapter went
        }
    }
    EXPECT_EQ(ports, (std::set<std::string>{"COM11", "COM12", "COM13", "COM14"}));

    // The history command lists them: the two that started last as their JSON lines (ports that
    // end together are appended as they finish, so that is by start time, a tie in file order),
    // all four in the table.
    std::vector<std::string> byStart = lines;
    std::stable_sort(byStart.begin(), byStart.end(), [](const std::string& a, const std::string& b) {
        Json ja(cJSON_Parse(a.c_str()), cJSON_Delete), jb(cJSON_Parse(b.c_str()), cJSON_Delete);
        return Str(ja.get(), "time") < Str(jb.get(), "time");
    });
    const Finished last = e2e::Run(command({"history", "--json", "--last", "2"}), cli.env, work.Path(), 30);
    EXPECT_EQ(last.status, 0) << last.err;
    EXPECT_EQ(last.out, byStart[2] + "\n" + byStart[3] + "\n");
    const Finished table = e2e::Run(command({"history"}), cli.env, work.Path(), 30);
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(Lines(table.out).size(), 5u) << table.out; // a heading and one row per upload
}

TEST(ParallelUpload, RepeatedPortIsAUsageError)
{
    ScratchDir work;
    const Finished run = e2e::Run({BinDir() + "/skymont-cli", "upload", "any.fwx", "--ports", "COM3-COM5", "--port",
                                   "COM4", "--yes"},
                                  {}, work.Path(), 30);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("COM4 is named more than once"), std::string::npos) << run.err;
}

} // namespace

namespace {

// COM numbers follow the order adapters are found in, so pulling one renumbers the others. Here,
// part-way through a parallel upload with EXECUTE after it, COM7's path comes to lead to COM8's
// ACU and COM8's is gone (as when the adapter before them is pulled). COM7's reopen for EXECUTE
// must not reach the other ACU: the port is refused, with why, and that ACU gets no start request.
TEST(ParallelUpload, ARenumberedAdapterIsNotOpenedUnderItsOldNumber)
{
    if (UnderWine())
        GTEST_SKIP() << "Windows keeps each adapter's COM number itself";
    ScratchDir work;
    MakeSamples(work / "samples");
    ScratchDir dirs[2];
    Sim acu7(dirs[0], kXNew);
    Sim acu8(dirs[1], kXNew);
    ASSERT_TRUE(acu7.Started() && acu8.Started());
    // Block answers held 300 ms: the uploads last long enough for the renumbering to happen
    // before either reaches EXECUTE, however busy the machine.
    LineFaults slow;
    slow.packetDelayMs = 300;
    FaultyLine line7(acu7.LinkPath(), dirs[0] / "line", slow);
    FaultyLine line8(acu8.LinkPath(), dirs[1] / "line", slow);
    ASSERT_TRUE(line7.Started() && line8.Started());
    const std::string com7 = work / "com7", com8 = work / "com8";
    std::filesystem::create_symlink(line7.Path(), com7);
    std::filesystem::create_symlink(line8.Path(), com8);

    const std::string trace = work / "wire.txt";
    std::atomic<bool> done{false};
    std::atomic<bool> renumbered{false};
    std::thread renumber([&] {
        // Once both uploads have begun: COM7 leads to COM8's adapter, and COM8 to nothing.
        while (!done) {
            const std::string wire = ReadFile(trace);
            const size_t first = wire.find("upload begins:");
            if (first != std::string::npos && wire.find("upload begins:", first + 1) != std::string::npos) {
                std::filesystem::remove(com8);
                std::filesystem::remove(com7);
                std::filesystem::create_symlink(line8.Path(), com7);
                renumbered = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const Finished run = e2e::Run({BinDir() + "/skymont-cli", "upload", work / "samples/XSERIES_MAIN_2.00.fwx",
                                   "--ports", "COM7-COM8", "--execute", "--yes", "--trace", trace},
                                  {{"SKYMONT_PORTS", "COM7=" + com7 + ",COM8=" + com8}}, work.Path(), 120);
    done = true;
    renumber.join();
    const auto got7 = acu7.Stop();
    const auto got8 = acu8.Stop();
    ASSERT_TRUE(renumbered) << run.out << run.err;
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    // Both images went where they were meant to; no start request reached COM8's ACU.
    EXPECT_EQ(got7.at("blocks"), got8.at("blocks"));
    EXPECT_EQ(got8.at("executes"), "0") << run.out << run.err;
    EXPECT_NE(Row(run.out, "COM7").find(" FAILED "), std::string::npos) << run.out;
    EXPECT_NE(Row(run.out, "COM7").find("COM7 is not opened: it now leads to " + com7), std::string::npos)
        << run.out;
    EXPECT_NE(run.err.find("not to the device "), std::string::npos) << run.err;
}

} // namespace
