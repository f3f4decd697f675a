// A package written whole from the command line: skymont-cli against skymont-sim as an ACU with
// processors on both of its ports and both bootloader generations behind them.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Processes.h"
#include "support/PackageBuilder.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

const std::string kWritten = "The uploaded program is successfully written.";

// One L4 package: the ACU main processor and the PCU on the PC Port, the gyro and the modem on the
// DN Port; the main processor and the gyro carry both images, the others the old one only.
struct L4Package {
    std::string mainFwa = TestImage(1200, 1), mainFwx = TestImage(1300, 2);
    std::string pcuFwa = TestImage(700, 3);
    std::string gyroFwa = TestImage(600, 4), gyroFwx = TestImage(650, 5);
    std::string modemFwa = TestImage(900, 6);

    PackageBuilder Builder() const
    {
        PackageBuilder b;
        b.antenna = "L80";
        b.structure = 130;
        b.entries = {PackageBuilder::Entry::Of(mainFwa, "PC", 0, "FWA", 105), PackageBuilder::Entry::Of(mainFwx, "PC", 0, "FWX", 106), PackageBuilder::Entry::Of(pcuFwa, "PC", 1, "FWA", 210),
                     PackageBuilder::Entry::Of(gyroFwa, "DN", 0, "FWA", 300), PackageBuilder::Entry::Of(gyroFwx, "DN", 0, "FWX", 301), PackageBuilder::Entry::Of(modemFwa, "DN", 1, "FWA", 120)};
        return b;
    }
};

std::vector<std::string> HistoryLines(const std::string& dir)
{
    std::vector<std::string> lines;
    std::ifstream in(HistoryPathFor(dir));
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

std::string Field(const std::string& line, const char* name)
{
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> o(cJSON_Parse(line.c_str()), cJSON_Delete);
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(o.get(), name);
    if (cJSON_IsString(item))
        return item->valuestring;
    if (cJSON_IsNumber(item))
        return std::to_string(item->valueint);
    if (cJSON_IsBool(item))
        return cJSON_IsTrue(item) ? "true" : "false";
    return "";
}

class PackageRun : public ::testing::Test {
protected:
    void SetUp() override { ClearHistory(dir.Path()); }

    // The plain image a processor's dump starts with (the simulator keeps whole blocks).
    std::string Dumped(const std::string& name, size_t length)
    {
        const std::string bytes = ReadFile(dir / ("dumps/" + name + ".bin"));
        return bytes.substr(0, length);
    }
    bool DumpExists(const std::string& name) { return fs::exists(dir / ("dumps/" + name + ".bin")); }

    Finished Cli(Sim& sim, std::vector<std::string> args, int com)
    {
        return RunCli(args, com, sim.LinkPath(), dir.Path(), 240);
    }

    std::unique_ptr<Sim> StartSim(std::vector<std::string> options)
    {
        fs::create_directories(dir / "dumps");
        options.insert(options.end(), {"--family", "L4", "--dump-dir", dir / "dumps", "--trace"});
        auto sim = std::make_unique<Sim>(dir, options);
        return sim;
    }

    ScratchDir dir;
    L4Package images;
};

TEST_F(PackageRun, WritesEveryProcessorOnBothPortsWithEachBootloadersImage)
{
    const std::string pkg = images.Builder().WriteTo(dir.Path(), "L80_241201.fwp");
    auto sim = StartSim({"--new-bootloader", "PC:0,DN:0"});
    ASSERT_TRUE(sim->Started());
    const Finished run = Cli(*sim, {"upload", pkg, "--port", "COM7", "--yes"}, 7);
    sim->Stop();
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    // The new bootloaders took the FW/X images, the old ones the FW/A images.
    EXPECT_EQ(Dumped("DN_0", images.gyroFwx.size()), images.gyroFwx);
    EXPECT_EQ(Dumped("DN_1", images.modemFwa.size()), images.modemFwa);
    EXPECT_EQ(Dumped("PC_1", images.pcuFwa.size()), images.pcuFwa);
    EXPECT_EQ(Dumped("PC_0", images.mainFwx.size()), images.mainFwx);

    // The cable question for the DN Port came first, the one for the PC Port once, when the run
    // moved there; and the end names each processor.
    const std::string all = run.out + run.err;
    const size_t dn = all.find("connected to the DN port");
    const size_t pc = all.find("connected to the PC port");
    ASSERT_NE(dn, std::string::npos) << all;
    ASSERT_NE(pc, std::string::npos) << all;
    EXPECT_LT(dn, pc);
    EXPECT_EQ(all.find("connected to the PC port", pc + 1), std::string::npos);
    EXPECT_NE(all.find("4 of 4 processors written"), std::string::npos) << all;
    for (const char* line : {"1/4 DN Port ACU Gyro (GYRO): written, version 3.01",
                             "2/4 DN Port ACU Modem (MODEM): written, version 1.20",
                             "3/4 PC Port Antenna PCU (PCU): written, version 2.10",
                             "4/4 PC Port ACU Main (MAIN): written, version 1.06"})
        EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;

    // On the wire, the DN Port was chosen before any DN Port processor was spoken to, and the PC
    // Port before the PC Port's.
    const std::string wire = sim->Errors();
    const size_t dnSelect = wire.find("port select: DN Port");
    const size_t pcSelect = wire.find("port select: PC Port");
    ASSERT_NE(dnSelect, std::string::npos);
    ASSERT_NE(pcSelect, std::string::npos);
    EXPECT_LT(dnSelect, wire.find("block 1F #1"));
    EXPECT_LT(dnSelect, pcSelect);
    EXPECT_LT(pcSelect, wire.find("block 0F #1"));
    EXPECT_EQ(wire.find("block 0F #1"), wire.rfind("block 0F #1")) << "the main processor written once";

    // One history line per processor, all naming the package and one run.
    const std::vector<std::string> lines = HistoryLines(dir.Path());
    ASSERT_EQ(lines.size(), 4u);
    const std::string runId = Field(lines[0], "runId");
    EXPECT_FALSE(runId.empty());
    std::vector<std::string> targets;
    for (const std::string& line : lines) {
        EXPECT_EQ(Field(line, "runId"), runId);
        const std::string package = Field(line, "package");
        EXPECT_EQ(package.substr(package.find_last_of("/\\") + 1), "L80_241201.fwp") << package;
        EXPECT_EQ(Field(line, "packageSha256").size(), 64u);
        EXPECT_EQ(Field(line, "packageVersion"), "3 of 2024-01-31");
        EXPECT_EQ(Field(line, "runSteps"), "4");
        EXPECT_EQ(Field(line, "success"), "true");
        targets.push_back(Field(line, "target") + " " + Field(line, "imageKind") + " " + Field(line, "version"));
    }
    EXPECT_EQ(targets, (std::vector<std::string>{"ACU Gyro FW/X 3.01", "ACU Modem FW/A 1.20", "Antenna PCU FW/A 2.10",
                                                 "ACU Main FW/X 1.06"}));
}


// A PC Port package of three processors whose second fails: the third is never spoken to.
TEST_F(PackageRun, AFailureStopsTheRunAndTheProcessorsAfterItAreNotTouched)
{
    PackageBuilder b;
    b.antenna = "L80";
    b.structure = 130;
    const std::string pcu = TestImage(200, 7);   // blocks 0 and 1
    const std::string stab = TestImage(700, 8);  // blocks 0-3: block 2 is refused
    b.entries = {PackageBuilder::Entry::Of(TestImage(600, 9), "PC", 0, "FWA", 105), PackageBuilder::Entry::Of(pcu, "PC", 1, "FWA", 210), PackageBuilder::Entry::Of(stab, "PC", 2, "FWA", 300)};
    const std::string pkg = b.WriteTo(dir.Path(), "L80_241202.fwp");
    auto sim = StartSim({"--reject-block", "2:100"});
    ASSERT_TRUE(sim->Started());
    const Finished run = Cli(*sim, {"upload", pkg, "--port", "COM7", "--yes"}, 7);
    sim->Stop();
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::string all = run.out + run.err;
    EXPECT_NE(all.find("1 of 3 processors written"), std::string::npos) << all;
    EXPECT_NE(all.find("1/3 PC Port Antenna PCU (PCU): written, version 2.10"), std::string::npos) << all;
    EXPECT_NE(all.find("2/3 PC Port Antenna STAB (STAB): FAILED: The uploading FAIL!!!"), std::string::npos) << all;
    EXPECT_NE(all.find("3/3 PC Port ACU Main (MAIN): not attempted"), std::string::npos) << all;

    EXPECT_EQ(Dumped("PC_1", pcu.size()), pcu);
    EXPECT_FALSE(DumpExists("PC_0"));
    // Nothing reached the main processor: no handshake, identification or block for it.
    const std::string wire = sim->Errors();
    EXPECT_EQ(wire.find("handshake 0A"), std::string::npos);
    EXPECT_EQ(wire.find("identify 0A 0B"), std::string::npos);
    EXPECT_EQ(wire.find("block 0F"), std::string::npos);

    // The record says which processors hold new firmware: the PCU does, the STAB does not.
    const std::vector<std::string> lines = HistoryLines(dir.Path());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Field(lines[0], "target"), "Antenna PCU");
    EXPECT_EQ(Field(lines[0], "success"), "true");
    EXPECT_EQ(Field(lines[1], "target"), "Antenna STAB");
    EXPECT_EQ(Field(lines[1], "success"), "false");
    EXPECT_EQ(Field(lines[0], "runId"), Field(lines[1], "runId"));
    EXPECT_EQ(Field(lines[1], "runSteps"), "3");

    // The report shows the run as one block.
    const Finished report = RunCli({"history", "--report", dir / "visit.html"}, 7, sim->LinkPath(), dir.Path(), 60);
    ASSERT_EQ(report.status, 0) << report.err;
    const std::string html = ReadFile(dir / "visit.html");
    EXPECT_NE(html.find("L80_241202.fwp</span>, package version <span class=\"packageVersion\">3 of 2024-01-31</span>: "
                        "<span class=\"packageWritten\">1</span> of <span class=\"packageSteps\">3</span> processors written"),
              std::string::npos);
}

TEST_F(PackageRun, TargetWritesOnlyTheProcessorNamed)
{
    const std::string pkg = images.Builder().WriteTo(dir.Path(), "L80_241201.fwp");
    auto sim = StartSim({});
    ASSERT_TRUE(sim->Started());
    const Finished run = Cli(*sim, {"upload", pkg, "--port", "COM7", "--yes", "--target", "PCU"}, 7);
    sim->Stop();
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Dumped("PC_1", images.pcuFwa.size()), images.pcuFwa);
    for (const char* other : {"PC_0", "DN_0", "DN_1"})
        EXPECT_FALSE(DumpExists(other)) << other;
    EXPECT_EQ(sim->Errors().find("port select: DN Port"), std::string::npos);
    EXPECT_NE((run.out + run.err).find("1 of 1 processor written"), std::string::npos);
}

// Each bad choice is refused with its reason before the port is opened.
TEST_F(PackageRun, BadChoicesAreRefusedWithTheSimulatorSeeingNothing)
{
    const std::string pkg = images.Builder().WriteTo(dir.Path(), "L80_241201.fwp");
    PackageBuilder withRom = images.Builder();
    withRom.entries.push_back(PackageBuilder::Entry::Of(TestImage(100, 11), "PC", 1, "ROM", 100));
    const std::string romEntry = withRom.WriteTo(dir.Path(), "L80_241203.fwp");
    const std::string rom = dir / "SAMPLE_MAIN.rom";
    WriteFile(rom, ":00000001FF\n");
    const std::string fw = dir / "CTR_L4_PCU_2.10.fw";
    WriteFile(fw, "not read: refused by its name");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"upload", pkg, "--target", "USBL"}, "The L4 family has no processor \"USBL\""},
        {{"upload", pkg, "--antenna", "J4"}, "L80_241201.fwp names the L4 family; --antenna J4 contradicts it."},
        {{"upload", romEntry}, "entry 7 (PC 1 ROM): an entry of this kind carries no image"},
        {{"upload", rom}, "SAMPLE_MAIN.rom is a ROM file: it names neither the antenna nor the processor. Give them "
                          "with --antenna FAMILY and --target PROCESSOR"},
        {{"execute", pkg}, "L80_241201.fwp is a package: name the processor to start with --target"},
        {{"upload", fw, "--target", "MAIN"}, "CTR_L4_PCU_2.10.fw names the Antenna PCU; --target MAIN contradicts it."},
        {{"upload", fw, "--antenna", "X"}, "CTR_L4_PCU_2.10.fw names the L4 family; --antenna X contradicts it."},
    };
    auto sim = StartSim({});
    ASSERT_TRUE(sim->Started());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--port", "COM7", "--yes"});
        const Finished run = Cli(*sim, args, 7);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    sim->Stop();
    const std::string wire = sim->Errors();
    for (const char* request : {"byte(s)", "port select", "handshake ", "identify ", "block "})
        EXPECT_EQ(wire.find(request), std::string::npos) << request << "\n" << wire;
}


// The sample package (the PCU's FW/A image, the main processor's FW/A and FW/X images): with old
// bootloaders both processors are written; with new ones the PCU, which has no FW/X image, stops
// the run before the main processor, which --target MAIN then writes alone with its FW/X image.
TEST_F(PackageRun, TheSamplePackageOnOldAndNewBootloaders)
{
    const auto manifest = MakeSamples(dir / "samples");
    const std::string pkg = dir / "samples/L80_240131.fwp";
    auto expect = [&](const std::string& dump, const std::string& what) {
        ASSERT_TRUE(manifest.count(what)) << what;
        const std::string bytes = ReadFile(dir / ("dumps/" + dump + ".bin"));
        ASSERT_GE(bytes.size(), static_cast<size_t>(manifest.at(what).bytes));
        EXPECT_EQ(Sum16(bytes.substr(0, static_cast<size_t>(manifest.at(what).bytes))), manifest.at(what).sum) << what;
    };
    {
        auto sim = StartSim({});
        ASSERT_TRUE(sim->Started());
        const Finished run = Cli(*sim, {"upload", pkg, "--port", "COM11", "--yes"}, 11);
        sim->Stop();
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("2/2 MAIN, 100 %, written in 0:"), std::string::npos) << run.out;
        expect("PC_1", "L80_240131.fwp PC:1:FWA");
        expect("PC_0", "L80_240131.fwp PC:0:FWA");
    }
    fs::remove_all(dir / "dumps");
    {
        auto sim = StartSim({"--bootloader", "new"});
        ASSERT_TRUE(sim->Started());
        const Finished run = Cli(*sim, {"upload", pkg, "--port", "COM12", "--yes"}, 12);
        sim->Stop();
        EXPECT_EQ(run.status, 1);
        const std::string all = run.out + run.err;
        EXPECT_NE(all.find("1/2 PC Port Antenna PCU (PCU): FAILED: PCU: the package has no FW/X image for its new "
                           "bootloader"),
                  std::string::npos)
            << all;
        EXPECT_NE(all.find("2/2 PC Port ACU Main (MAIN): not attempted"), std::string::npos) << all;
        EXPECT_FALSE(DumpExists("PC_0"));
        EXPECT_EQ(sim->Errors().find("block 1F #1"), std::string::npos) << "nothing but the probe went to the PCU";
    }
    fs::remove_all(dir / "dumps");
    {
        auto sim = StartSim({"--bootloader", "new"});
        ASSERT_TRUE(sim->Started());
        const Finished run = Cli(*sim, {"upload", pkg, "--port", "COM12", "--yes", "--target", "MAIN"}, 12);
        sim->Stop();
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        expect("PC_0", "L80_240131.fwp PC:0:FWX");
    }
}


// The bytes an upload puts on the wire, from its "upload begins" line on: the requests column's
// sent bytes of a wire trace, one entry per line.
std::vector<std::string> SentInUpload(const std::string& trace)
{
    std::vector<std::string> sent;
    std::istringstream in(trace);
    bool inUpload = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("== upload begins") != std::string::npos)
            inUpload = true;
        const size_t arrow = line.find(" > ");
        if (inUpload && arrow != std::string::npos)
            sent.push_back(line.substr(arrow + 3, line.find("  (", arrow) - arrow - 3));
    }
    return sent;
}

// A ROM file names neither antenna nor processor: the window takes them from the file chosen
// before it, the command line from --antenna and --target. Either way the same bytes go out.
TEST_F(PackageRun, ARomFileWithAntennaAndTargetSendsWhatTheWindowSends)
{
    if (UnderWine() || !fs::exists(BinDir() + "/skymont"))
        GTEST_SKIP() << "the window is not built here";
    const auto manifest = MakeSamples(dir / "samples");
    const std::string rom = dir / "samples/SAMPLE_MAIN.rom";
    std::string traces[2];
    for (int road = 0; road < 2; ++road) {
        Sim sim(dir, {"--family", "L4"});
        ASSERT_TRUE(sim.Started());
        const std::string trace = dir / (road == 0 ? "window.trace" : "cli.trace");
        if (road == 0) {
            const Finished run = e2e::Run({BinDir() + "/skymont", "--upload", rom, "--after", dir / "samples/ACU_LP_MAIN_1.05.fw"},
                                     {{"QT_QPA_PLATFORM", "offscreen"}, {"SKYMONT_TRACE", trace},
                                      {"SKYMONT_PORTS", "COM1=" + sim.LinkPath()}},
                                     dir.Path(), 120);
            ASSERT_EQ(run.status, 0) << run.out << run.err;
            EXPECT_NE(run.out.find("The uploaded program is successfully written."), std::string::npos) << run.out;
        } else {
            const Finished run = RunCli({"upload", rom, "--port", "COM1", "--yes", "--antenna", "L4", "--target", "MAIN",
                                         "--trace", trace},
                                        1, sim.LinkPath(), dir.Path(), 120);
            ASSERT_EQ(run.status, 0) << run.out << run.err;
        }
        sim.Stop();
        traces[road] = ReadFile(trace);
    }
    const std::vector<std::string> window = SentInUpload(traces[0]);
    EXPECT_GT(window.size(), 4u);
    EXPECT_EQ(SentInUpload(traces[1]), window);
}


// The whole plan on two ACUs at once: each cable question asked once for both, each ACU written
// whole, one table row per port.
TEST_F(PackageRun, SeveralAcusAtOnceEachGetTheWholePlan)
{
    const std::string pkg = images.Builder().WriteTo(dir.Path(), "L80_241201.fwp");
    ScratchDir dirs[2];
    for (ScratchDir& d : dirs)
        fs::create_directories(d / "dumps");
    Sim first(dirs[0], {"--family", "L4", "--new-bootloader", "DN:0", "--dump-dir", dirs[0] / "dumps"});
    Sim second(dirs[1], {"--family", "L4", "--new-bootloader", "PC:0", "--dump-dir", dirs[1] / "dumps"});
    ASSERT_TRUE(first.Started() && second.Started());
    const CliLaunch cli = CliFor({{7, first.LinkPath()}, {8, second.LinkPath()}});
    std::vector<std::string> argv = cli.argv;
    argv.insert(argv.end(), {"upload", pkg, "--port", "COM7", "--port", "COM8", "--yes"});
    const Finished run = e2e::Run(argv, cli.env, dir.Path(), 240);
    first.Stop();
    second.Stop();
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string all = run.out + run.err;
    for (const char* question : {"connected to the DN port", "connected to the PC port"}) {
        const size_t at = all.find(question);
        EXPECT_NE(at, std::string::npos) << question << "\n" << all;
        EXPECT_EQ(all.find(question, at + 1), std::string::npos) << question << " asked twice\n" << all;
    }
    EXPECT_NE(run.out.find("All 2 ports succeeded."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("4 of 4 processors written"), std::string::npos) << run.out;
    auto dumped = [](ScratchDir& d, const char* name, size_t length) {
        return ReadFile(d / ("dumps/" + std::string(name) + ".bin")).substr(0, length);
    };
    EXPECT_EQ(dumped(dirs[0], "DN_0", images.gyroFwx.size()), images.gyroFwx);
    EXPECT_EQ(dumped(dirs[0], "PC_0", images.mainFwa.size()), images.mainFwa);
    EXPECT_EQ(dumped(dirs[1], "DN_0", images.gyroFwa.size()), images.gyroFwa);
    EXPECT_EQ(dumped(dirs[1], "PC_0", images.mainFwx.size()), images.mainFwx);
    for (ScratchDir* d : {&dirs[0], &dirs[1]}) {
        EXPECT_EQ(dumped(*d, "DN_1", images.modemFwa.size()), images.modemFwa);
        EXPECT_EQ(dumped(*d, "PC_1", images.pcuFwa.size()), images.pcuFwa);
    }
}


// The same run from the window: the package chosen with TARGET FILE, "All processors", one UPLOAD,
// the cable questions answered as they come.
TEST_F(PackageRun, TheWindowWritesTheWholePlanWithOneUpload)
{
    if (UnderWine() || !fs::exists(BinDir() + "/skymont"))
        GTEST_SKIP() << "the window is not built here";
    const std::string pkg = images.Builder().WriteTo(dir.Path(), "L80_241201.fwp");
    auto sim = StartSim({"--new-bootloader", "PC:0,DN:0"});
    ASSERT_TRUE(sim->Started());
    const Finished run = e2e::Run({BinDir() + "/skymont", "--upload", pkg},
                             {{"QT_QPA_PLATFORM", "offscreen"}, {"SKYMONT_PORTS", "COM1=" + sim->LinkPath()}},
                             dir.Path(), 240);
    sim->Stop();
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("4 of 4 processors written"), std::string::npos) << run.err;
    size_t written = 0;
    for (size_t at = run.out.find(kWritten); at != std::string::npos; at = run.out.find(kWritten, at + 1))
        ++written;
    EXPECT_EQ(written, 4u) << run.out;
    EXPECT_EQ(Dumped("DN_0", images.gyroFwx.size()), images.gyroFwx);
    EXPECT_EQ(Dumped("DN_1", images.modemFwa.size()), images.modemFwa);
    EXPECT_EQ(Dumped("PC_1", images.pcuFwa.size()), images.pcuFwa);
    EXPECT_EQ(Dumped("PC_0", images.mainFwx.size()), images.mainFwx);
    const std::string wire = sim->Errors();
    EXPECT_LT(wire.find("port select: DN Port"), wire.find("block 1F #1"));
    EXPECT_LT(wire.find("port select: PC Port"), wire.find("block 0F #1"));
}


// --execute starts the written processors once the last one is written, in the plan's order: no
// processor restarts while another is still to be written, and the power-cycle text comes once.
TEST_F(PackageRun, ExecuteStartsTheWrittenProcessorsAfterTheLastOne)
{
    PackageBuilder b;
    b.antenna = "L80";
    b.structure = 130;
    b.entries = {PackageBuilder::Entry::Of(TestImage(600, 1), "PC", 0, "FWA", 105), PackageBuilder::Entry::Of(TestImage(500, 2), "PC", 1, "FWA", 210)};
    const std::string pkg = b.WriteTo(dir.Path(), "L80_241204.fwp");
    auto sim = StartSim({});
    ASSERT_TRUE(sim->Started());
    const Finished run = Cli(*sim, {"upload", pkg, "--port", "COM7", "--yes", "--execute"}, 7);
    const auto summary = sim->Stop();
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::string all = run.out + run.err;
    const size_t question = all.find("connected to the PC port");
    ASSERT_NE(question, std::string::npos);
    EXPECT_EQ(all.find("connected to the PC port", question + 1), std::string::npos) << all;
    // Three start requests at each of two line speeds, for each processor: the PCU's (1C), then
    // the main processor's (0C), both after the last block of the run.
    EXPECT_EQ(summary.at("executes"), "12");
    const std::string wire = sim->Errors();
    const size_t pcuStart = wire.find("execute 1C");
    const size_t mainStart = wire.find("execute 0C");
    ASSERT_NE(pcuStart, std::string::npos);
    ASSERT_NE(mainStart, std::string::npos);
    EXPECT_GT(pcuStart, wire.rfind("block 0F #"));
    EXPECT_LT(pcuStart, mainStart);
    const std::string powerCycle = "Please manually turn off/turn on the ACU power.";
    const size_t said = all.find(powerCycle);
    ASSERT_NE(said, std::string::npos) << all;
    EXPECT_EQ(all.find(powerCycle, said + 1), std::string::npos) << all;
}

} // namespace

namespace {

// Block lines the simulator took while its DN Port was selected, from its trace.
int DnBlocks(const std::string& trace)
{
    int blocks = 0;
    bool dn = false;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("port select: DN Port") != std::string::npos)
            dn = true;
        else if (line.find("port select: PC Port") != std::string::npos)
            dn = false;
        else if (dn && line.find(" block ") != std::string::npos && line.find("-> E0") != std::string::npos)
            ++blocks;
    }
    return blocks;
}

// Two ACUs at once, one behind a slow adapter: the cable question comes once both have finished
// their DN Port processors, names both ports, and no DN Port block goes out after it.
TEST(PackageRunBarrier, TheCableQuestionWaitsForEveryPortsDnSteps)
{
    ScratchDir dir;
    ClearHistory(dir.Path());
    const L4Package images;
    const std::string pkg = images.Builder().WriteTo(dir.Path(), "L80_241201.fwp");
    ScratchDir dirs[2];
    Sim fast(dirs[0], {"--family", "L4", "--trace"});
    Sim slow(dirs[1], {"--family", "L4", "--trace", "--adapter-latency", "30", "--pace"});
    ASSERT_TRUE(fast.Started() && slow.Started());
    const CliLaunch cli = CliFor({{7, fast.LinkPath()}, {8, slow.LinkPath()}});
    std::vector<std::string> argv = cli.argv;
    argv.insert(argv.end(), {"upload", pkg, "--port", "COM7", "--port", "COM8", "--yes"});
    std::map<std::string, std::string> env = OwnUserFolders(dir.Path());
    for (const auto& [name, value] : cli.env)
        env[name] = value;
    const std::string out = dir / "cli.out", err = dir / "cli.err";
    const pid_t pid = Spawn(argv, env, out, err);
    ASSERT_GT(pid, 0);

    // As the question is asked: both simulators' DN Port blocks, seen at once.
    const std::string question = "Is the USB cable connected to the PC port on the ACU?";
    int status = -1;
    bool ended = false;
    int fastAtQuestion = -1, slowAtQuestion = -1;
    std::string questionLine;
    for (int waited = 0; waited < 240000 && !ended; waited += 5) {
        const std::string said = ReadFile(err);
        const size_t at = said.find(question);
        if (at != std::string::npos && fastAtQuestion < 0) {
            fastAtQuestion = DnBlocks(fast.Errors());
            slowAtQuestion = DnBlocks(slow.Errors());
            const size_t start = said.rfind('\n', at);
            questionLine = said.substr(start == std::string::npos ? 0 : start + 1, at - (start == std::string::npos ? 0 : start + 1));
        }
        ended = WaitFor(pid, 5, status);
    }
    if (!ended)
        Kill(pid);
    fast.Stop();
    slow.Stop();
    ASSERT_TRUE(ended) << ReadFile(out) << ReadFile(err);
    EXPECT_EQ(status, 0) << ReadFile(out) << ReadFile(err);
    ASSERT_GE(fastAtQuestion, 0) << "the PC Port question was never asked\n" << ReadFile(err);
    EXPECT_NE(questionLine.find("COM7, COM8"), std::string::npos) << questionLine;
    // GYRO (600 bytes) and MODEM (900 bytes): 3 and 4 blocks, in pairs: 4 + 4 block packets, and
    // the generation probes (block 0 of all 0xFF) the old bootloaders refuse are not counted.
    const int dnBlocks = DnBlocks(fast.Errors());
    EXPECT_GE(dnBlocks, 7);
    EXPECT_EQ(fastAtQuestion, dnBlocks) << "the fast ACU's DN blocks were not all sent before the question";
    EXPECT_EQ(slowAtQuestion, DnBlocks(slow.Errors())) << "a DN block went to the slow ACU after the question";
    EXPECT_EQ(DnBlocks(slow.Errors()), dnBlocks);
}

} // namespace
