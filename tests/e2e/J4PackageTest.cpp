// J4/J7 packages from the command line: the gyro on the DN Port, the PCU and the main processor on
// the PC Port, against skymont-sim as a J4/J7 ACU with either bootloader generation behind each
// processor; and the cable question met by a simulated cable that only moves when it is answered.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Processes.h"
#include "support/FwxBuilder.h"
#include "support/PackageBuilder.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

std::vector<std::string> HistoryLinesOf(const std::string& dir)
{
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(HistoryPathFor(dir)));
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// One field of a history line, as text ("" when missing or null).
std::string FieldOf(const std::string& line, const std::string& name)
{
    const std::string key = "\"" + name + "\":";
    const size_t at = line.find(key);
    if (at == std::string::npos)
        return "";
    size_t from = at + key.size();
    if (line[from] == '"')
        return line.substr(from + 1, line.find('"', from + 1) - from - 1);
    const std::string value = line.substr(from, line.find_first_of(",}", from) - from);
    return value == "null" ? "" : value;
}


// The images of one J4/J7 package: each processor carries both kinds, each image its own bytes.
struct J4Images {
    std::string mainFwa = TestImage(1100, 21), mainFwx = TestImage(1000, 22);
    std::string pcuFwa = TestImage(700, 23), pcuFwx = TestImage(650, 24);
    std::string gyroFwa = TestImage(600, 25), gyroFwx = TestImage(900, 26);

    PackageBuilder Builder() const
    {
        PackageBuilder b;
        b.antenna = "Z60HD";
        b.structure = 130;
        b.entries = {PackageBuilder::Entry::Of(mainFwa, "PC", 0, "FWA", 125),
                     PackageBuilder::Entry::Of(mainFwx, "PC", 0, "FWX", 126),
                     PackageBuilder::Entry::Of(pcuFwa, "PC", 1, "FWA", 210),
                     PackageBuilder::Entry::Of(pcuFwx, "PC", 1, "FWX", 211),
                     PackageBuilder::Entry::Of(gyroFwa, "DN", 0, "FWA", 300),
                     PackageBuilder::Entry::Of(gyroFwx, "DN", 0, "FWX", 301)};
        return b;
    }
};

// The L4 package of the same shape, for the cable test.
struct L4Images {
    std::string mainFwa = TestImage(900, 31), pcuFwa = TestImage(500, 32), gyroFwa = TestImage(800, 33);

    PackageBuilder Builder() const
    {
        PackageBuilder b;
        b.antenna = "L80";
        b.structure = 130;
        b.entries = {PackageBuilder::Entry::Of(mainFwa, "PC", 0, "FWA", 105),
                     PackageBuilder::Entry::Of(pcuFwa, "PC", 1, "FWA", 210),
                     PackageBuilder::Entry::Of(gyroFwa, "DN", 0, "FWA", 300)};
        return b;
    }
};

class J4Package : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearHistory(dir.Path());
        fs::create_directories(dir / "dumps");
    }

    std::unique_ptr<Sim> StartSim(const char* family, std::vector<std::string> options)
    {
        options.insert(options.end(), {"--family", family, "--dump-dir", dir / "dumps", "--trace"});
        return std::make_unique<Sim>(dir, options);
    }

    // The image a processor's dump starts with (the simulator keeps whole blocks).
    std::string Dumped(const std::string& name, size_t length)
    {
        return ReadFile(dir / ("dumps/" + name + ".bin")).substr(0, length);
    }

    ScratchDir dir;
    J4Images images;
};

// Which processors have the new bootloader, and so which image each must hold.
struct Generations {
    const char* name;
    std::vector<std::string> sim;
    bool mainNew, pcuNew, gyroNew;
};

class J4PackageOnBootloaders : public J4Package, public ::testing::WithParamInterface<Generations> {};

void PrintTo(const Generations& g, std::ostream* os) { *os << g.name; }

TEST_P(J4PackageOnBootloaders, WritesTheGyroOnTheDnPortAndThePcPortProcessorsAfterIt)
{
    const Generations& g = GetParam();
    const std::string pkg = images.Builder().WriteTo(dir.Path(), "Z60HD_241201.fwp");
    auto sim = StartSim("J4/J7", g.sim);
    ASSERT_TRUE(sim->Started()) << sim->Errors();
    const Finished run = RunCli({"upload", pkg, "--port", "COM7", "--yes"}, 7, sim->LinkPath(), dir.Path(), 240);
    const auto summary = sim->Stop();
    ASSERT_EQ(run.status, 0) << run.out << run.err << sim->Errors();

    EXPECT_EQ(Dumped("DN_0", (g.gyroNew ? images.gyroFwx : images.gyroFwa).size()),
              g.gyroNew ? images.gyroFwx : images.gyroFwa);
    EXPECT_EQ(Dumped("PC_1", (g.pcuNew ? images.pcuFwx : images.pcuFwa).size()), g.pcuNew ? images.pcuFwx : images.pcuFwa);
    EXPECT_EQ(Dumped("PC_0", (g.mainNew ? images.mainFwx : images.mainFwa).size()),
              g.mainNew ? images.mainFwx : images.mainFwa);
    EXPECT_FALSE(fs::exists(dir / "dumps/PC_2")) << "nothing was written into the STAB";

    const std::string all = run.out + run.err;
    EXPECT_NE(all.find("3 of 3 processors written"), std::string::npos) << all;
    // (Each step's version: J4Package.EachStepNamesTheVersionOfTheEntryItWrote.)
    for (const char* line : {"1/3 DN Port ACU Gyro (GYRO): written, version ",
                             "2/3 PC Port Antenna PCU (PCU): written, version ",
                             "3/3 PC Port ACU Main (MAIN): written, version "})
        EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
    const size_t dnQuestion = all.find("connected to the DN port");
    const size_t pcQuestion = all.find("connected to the PC port");
    ASSERT_NE(dnQuestion, std::string::npos) << all;
    ASSERT_NE(pcQuestion, std::string::npos) << all;
    EXPECT_LT(dnQuestion, pcQuestion);

    // On the DN Port the port check found the ACU by the identification of processor 2, and the
    // lone wake-up of processor 2 after it went unanswered; the gyro was written after that.
    const std::string wire = sim->Errors();
    const size_t dnSelect = wire.find("port select: DN Port");
    ASSERT_NE(dnSelect, std::string::npos) << wire;
    const size_t dnIdentify = wire.find(g.gyroNew ? "identify 2A 0B -> BB" : "identify 2A 0B -> AB", dnSelect);
    ASSERT_NE(dnIdentify, std::string::npos) << wire;
    const size_t loneWake = wire.find("handshake 2A -> (no answer)", dnIdentify);
    ASSERT_NE(loneWake, std::string::npos) << wire;
    EXPECT_LT(loneWake, wire.find(g.gyroNew ? "block 1F #1" : "block 0F #1", dnSelect));
    // No packet of the run could have been taken by two processors, and nobody answered on a
    // port the run had not chosen.
    EXPECT_EQ(summary.at("shared"), "0");
    EXPECT_EQ(summary.at("erases"), "0");
}

INSTANTIATE_TEST_SUITE_P(
    E2e, J4PackageOnBootloaders,
    ::testing::Values(Generations{"old", {}, false, false, false},
                      Generations{"new", {"--bootloader", "new"}, true, true, true},
                      Generations{"gyro_and_pcu_new", {"--new-bootloader", "DN:0,PC:1"}, false, true, true},
                      Generations{"main_new", {"--new-bootloader", "PC:0"}, true, false, false}),
    [](const ::testing::TestParamInfo<Generations>& info) { return std::string(info.param.name); });

// On old bootloaders every step writes its FW/A entry, and the end, the history and the report
// name that entry's version, not the FW/X entry's beside it.
// FAILS TODAY: the plan takes each step's version from the firmware slot, whose version the
// package's later FW/X entry has overwritten (3.01, 2.11, 1.26 are printed and recorded). The
// package run engine is being reworked to give each step its own entry; this test waits for it.
TEST_F(J4Package, EachStepNamesTheVersionOfTheEntryItWrote)
{
    const std::string pkg = images.Builder().WriteTo(dir.Path(), "Z60HD_241201.fwp");
    auto sim = StartSim("J4/J7", {});
    ASSERT_TRUE(sim->Started()) << sim->Errors();
    const Finished run = RunCli({"upload", pkg, "--port", "COM7", "--yes"}, 7, sim->LinkPath(), dir.Path(), 240);
    sim->Stop();
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Dumped("DN_0", images.gyroFwa.size()), images.gyroFwa);
    const std::string all = run.out + run.err;
    for (const char* line : {"1/3 DN Port ACU Gyro (GYRO): written, version 3.00",
                             "2/3 PC Port Antenna PCU (PCU): written, version 2.10",
                             "3/3 PC Port ACU Main (MAIN): written, version 1.25"})
        EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
    std::vector<std::string> recorded;
    for (const std::string& line : HistoryLinesOf(dir.Path()))
        recorded.push_back(FieldOf(line, "target") + " " + FieldOf(line, "imageKind") + " " + FieldOf(line, "version"));
    EXPECT_EQ(recorded, (std::vector<std::string>{"ACU Gyro FW/A 3.00", "Antenna PCU FW/A 2.10", "ACU Main FW/A 1.25"}));
}

// The same package from the window (offscreen): one UPLOAD, the cable questions answered as they
// come, every processor written with its bootloader's image; and the gyro alone from a .fwx.
TEST_F(J4Package, TheWindowWritesThePackageAndTheGyroOnTheDnPort)
{
    if (UnderWine() || !fs::exists(BinDir() + "/skymont"))
        GTEST_SKIP() << "the window is not built here";
    const std::string pkg = images.Builder().WriteTo(dir.Path(), "Z60HD_241201.fwp");
    {
        auto sim = StartSim("J4/J7", {"--new-bootloader", "DN:0,PC:0"});
        ASSERT_TRUE(sim->Started());
        const Finished run = e2e::Run({BinDir() + "/skymont", "--upload", pkg},
                                      {{"QT_QPA_PLATFORM", "offscreen"}, {"SKYMONT_PORTS", "COM1=" + sim->LinkPath()}},
                                      dir.Path(), 240);
        const auto summary = sim->Stop();
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.err.find("3 of 3 processors written"), std::string::npos) << run.err;
        EXPECT_EQ(Dumped("DN_0", images.gyroFwx.size()), images.gyroFwx);
        EXPECT_EQ(Dumped("PC_1", images.pcuFwa.size()), images.pcuFwa);
        EXPECT_EQ(Dumped("PC_0", images.mainFwx.size()), images.mainFwx);
        const std::string wire = sim->Errors();
        EXPECT_LT(wire.find("port select: DN Port"), wire.find("block 1F #1"));
        EXPECT_NE(wire.find("identify 2A 0B -> BB"), std::string::npos);
        EXPECT_EQ(summary.at("shared"), "0");
    }
    fs::remove_all(dir / "dumps");
    fs::create_directories(dir / "dumps");
    {
        FwxBuilder b;
        b.product = "J_";
        b.target = "GYRO_";
        b.version = "1.500000";
        b.fwa.plain = TestImage(500, 41);
        b.fwx.plain = TestImage(700, 42);
        const std::string fwx = dir / "J_GYRO_1.50.fwx";
        WriteFile(fwx, b.Text());
        auto sim = StartSim("J4/J7", {"--bootloader", "new"});
        ASSERT_TRUE(sim->Started());
        const Finished run = e2e::Run({BinDir() + "/skymont", "--upload", fwx},
                                      {{"QT_QPA_PLATFORM", "offscreen"}, {"SKYMONT_PORTS", "COM1=" + sim->LinkPath()}},
                                      dir.Path(), 120);
        sim->Stop();
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("The uploaded program is successfully written."), std::string::npos) << run.out;
        EXPECT_EQ(Dumped("DN_0", b.fwx.plain.size()), b.fwx.plain);
    }
}

// The sample J4/J7 package as a new user runs it, "skymont-cli upload Z60HD_241201.fwp --port COM7
// --yes" against "skymont-sim --family J4/J7": every processor written with the image of its
// bootloader's generation: all old, or the gyro and the main processor new (the sample's PCU has
// no FW/X image, so its bootloader is the old one in both).
TEST_F(J4Package, TheSamplePackageAsANewUserRunsIt)
{
    const auto manifest = MakeSamples(dir / "samples");
    const std::string pkg = dir / "samples/Z60HD_241201.fwp";
    for (bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "new bootloaders" : "old bootloaders");
        fs::remove_all(dir / "dumps");
        fs::create_directories(dir / "dumps");
        auto sim = StartSim("J4/J7", fresh ? std::vector<std::string>{"--new-bootloader", "DN:0,PC:0"}
                                           : std::vector<std::string>{});
        ASSERT_TRUE(sim->Started());
        const Finished run = RunCli({"upload", pkg, "--port", "COM7", "--yes"}, 7, sim->LinkPath(), dir.Path(), 240);
        sim->Stop();
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find("3 of 3 processors written"), std::string::npos) << run.out << run.err;
        const std::string kind = fresh ? "FWX" : "FWA";
        for (const auto& [dump, entry] : std::vector<std::pair<std::string, std::string>>{
                 {"DN_0", "DN:0:" + kind}, {"PC_1", "PC:1:FWA"}, {"PC_0", "PC:0:" + kind}}) {
            const std::string what = "Z60HD_241201.fwp " + entry;
            ASSERT_TRUE(manifest.count(what)) << what;
            const std::string bytes = ReadFile(dir / ("dumps/" + dump + ".bin"));
            ASSERT_GE(bytes.size(), static_cast<size_t>(manifest.at(what).bytes)) << what;
            EXPECT_EQ(Sum16(bytes.substr(0, static_cast<size_t>(manifest.at(what).bytes))), manifest.at(what).sum)
                << what;
        }
    }
}

// An ACU whose DN Port answers the wake-up of processor 2 is still bridged to its PC Port: the
// port check keeps looking, and the gyro is never written.
TEST_F(J4Package, ADnPortThatAnswersTheWakeUpOfProcessor2IsNeverTakenForTheDnPort)
{
    const std::string pkg = images.Builder().WriteTo(dir.Path(), "Z60HD_241201.fwp");
    auto sim = StartSim("J4/J7", {"--dn-answers-wake2"});
    ASSERT_TRUE(sim->Started()) << sim->Errors();
    const Finished run =
        RunCli({"upload", pkg, "--port", "COM7", "--yes", "--wait", "8"}, 7, sim->LinkPath(), dir.Path(), 120);
    sim->Stop();
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::string all = run.out + run.err;
    EXPECT_NE(all.find("DN port is not available. Detecting the DN port."), std::string::npos) << all;
    EXPECT_NE(all.find("skymont-cli: the target did not answer within 8 s."), std::string::npos) << all;
    const std::string wire = sim->Errors();
    EXPECT_NE(wire.find("handshake 2A -> AB (processor 2 answers on the DN Port)"), std::string::npos) << wire;
    EXPECT_EQ(wire.find("block "), std::string::npos) << wire;
    EXPECT_FALSE(fs::exists(dir / "dumps/DN_0.bin"));
}

// The run asks for the cable before each port's steps and the simulated cable only moves when
// the question is answered: were a question missing, or asked after the port's first request,
// the processors behind the other port would not answer.
struct CableCase {
    const char* name;
    const char* family;
    std::string (*write)(const std::string& dir);
    std::vector<std::pair<const char*, std::string (*)()>> dumps;
};

const J4Images kJ4;
const L4Images kL4;

class CableQuestion : public J4Package, public ::testing::WithParamInterface<CableCase> {};

void PrintTo(const CableCase& c, std::ostream* os) { *os << c.name; }

TEST_P(CableQuestion, TheCableIsMovedWhenAskedAndEveryProcessorIsWritten)
{
    const CableCase& c = GetParam();
    const std::string pkg = c.write(dir.Path());
    // The cable starts in the PC Port: the DN Port's steps come first and need it moved.
    auto sim = StartSim(c.family, {"--cable", "PC"});
    ASSERT_TRUE(sim->Started()) << sim->Errors();
    CliLaunch cli = CliFor({{7, sim->LinkPath()}});
    cli.argv.insert(cli.argv.end(), {"upload", pkg, "--port", "COM7", "--wait", "20"});
    Conversation talk(cli.argv, cli.env, dir.Path());

    std::vector<std::string> moves;
    size_t from = 0;
    for (int questions = 0; questions < 10; ++questions) {
        // The next question: its text, then the choices it waits for.
        const size_t prompt = talk.WaitForError(std::vector<std::string>{"OK/Cancel? ", "Yes/No? "}, from, 120000);
        if (prompt == std::string::npos)
            break;
        const std::string question = talk.Errors().substr(from, prompt - from);
        for (int port : {1, 0}) {
            if (question.find(port == 0 ? "connected to the PC port" : "connected to the DN port") != std::string::npos) {
                ASSERT_TRUE(sim->MoveCable(port));
                moves.push_back(port == 0 ? "PC" : "DN");
            }
        }
        ASSERT_TRUE(talk.Answer("yes"));
        from = prompt + 1;
    }
    const Finished run = talk.Finish(240);
    const auto summary = sim->Stop();
    ASSERT_EQ(run.status, 0) << run.out << run.err << sim->Errors();
    EXPECT_EQ(moves, (std::vector<std::string>{"DN", "PC"})) << run.err;
    for (const auto& [name, image] : c.dumps)
        EXPECT_EQ(Dumped(name, image().size()), image()) << name;
    EXPECT_EQ(summary.at("unplugged"), "0") << "a request went out before the cable was where it is needed";
    EXPECT_EQ(summary.at("shared"), "0");
}

INSTANTIATE_TEST_SUITE_P(
    E2e, CableQuestion,
    ::testing::Values(
        CableCase{"J4",
                  "J4/J7",
                  [](const std::string& d) { return kJ4.Builder().WriteTo(d, "Z60HD_241201.fwp"); },
                  {{"DN_0", [] { return kJ4.gyroFwa; }},
                   {"PC_1", [] { return kJ4.pcuFwa; }},
                   {"PC_0", [] { return kJ4.mainFwa; }}}},
        CableCase{"L4",
                  "L4",
                  [](const std::string& d) { return kL4.Builder().WriteTo(d, "L80_241201.fwp"); },
                  {{"DN_0", [] { return kL4.gyroFwa; }},
                   {"PC_1", [] { return kL4.pcuFwa; }},
                   {"PC_0", [] { return kL4.mainFwa; }}}}),
    [](const ::testing::TestParamInfo<CableCase>& info) { return std::string(info.param.name); });

} // namespace


// A step whose processor never answers (its bootloader never starts): the run stops there, the
// history holds a line for it that says it was not written and why, and the report built from the
// history counts it as failed within its run.
TEST_F(J4Package, AStepWhoseProcessorNeverAnswersIsRecordedAndReportedAsNotWritten)
{
    const std::string pkg = images.Builder().WriteTo(dir.Path(), "Z60HD_241201.fwp");
    auto sim = StartSim("J4/J7", {"--absent", "PC:1"});
    ASSERT_TRUE(sim->Started()) << sim->Errors();
    const Finished run =
        RunCli({"upload", pkg, "--port", "COM7", "--yes", "--wait", "10"}, 7, sim->LinkPath(), dir.Path(), 180);
    sim->Stop();
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::string all = run.out + run.err;
    EXPECT_NE(all.find("1 of 3 processors written"), std::string::npos) << all;
    EXPECT_NE(all.find("1/3 DN Port ACU Gyro (GYRO): written"), std::string::npos) << all;
    EXPECT_NE(all.find("2/3 PC Port Antenna PCU (PCU): FAILED"), std::string::npos) << all;
    EXPECT_NE(all.find("3/3 PC Port ACU Main (MAIN): not attempted"), std::string::npos) << all;
    EXPECT_EQ(Dumped("DN_0", images.gyroFwa.size()), images.gyroFwa);
    EXPECT_FALSE(fs::exists(dir / "dumps/PC_1.bin"));
    EXPECT_FALSE(fs::exists(dir / "dumps/PC_0.bin"));

    const std::vector<std::string> lines = HistoryLinesOf(dir.Path());
    ASSERT_EQ(lines.size(), 2u) << ReadFile(HistoryPathFor(dir.Path()));
    EXPECT_EQ(FieldOf(lines[0], "target"), "ACU Gyro");
    EXPECT_EQ(FieldOf(lines[0], "success"), "true");
    EXPECT_EQ(FieldOf(lines[1], "target"), "Antenna PCU");
    EXPECT_EQ(FieldOf(lines[1], "success"), "false");
    EXPECT_EQ(FieldOf(lines[1], "result"), "E9") << lines[1];
    EXPECT_EQ(FieldOf(lines[1], "blocksSent"), "0") << lines[1];
    // Nothing went out: the line names no file, version or image of it.
    EXPECT_EQ(FieldOf(lines[1], "file"), "") << lines[1];
    EXPECT_EQ(FieldOf(lines[1], "version"), "") << lines[1];
    EXPECT_EQ(FieldOf(lines[1], "imageLength"), "0") << lines[1];
    EXPECT_EQ(FieldOf(lines[1], "runId"), FieldOf(lines[0], "runId"));
    EXPECT_EQ(FieldOf(lines[1], "runSteps"), "3");

    const Finished report =
        RunCli({"history", "--report", dir / "visit.html"}, 7, sim->LinkPath(), dir.Path(), 60);
    ASSERT_EQ(report.status, 0) << report.err;
    const std::string html = ReadFile(dir / "visit.html");
    EXPECT_NE(html.find("Z60HD_241201.fwp</span>, package version <span class=\"packageVersion\">3 of 2024-01-31</span>: "
                        "<span class=\"packageWritten\">1</span> of <span class=\"packageSteps\">3</span> processors written"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("Antenna PCU"), std::string::npos);
}

// The window started with its wire trace aimed at the upload history: the trace is refused with
// its reason before a port is opened, the upload goes on untraced, and the history holds only
// whole lines, the new upload's among them.
TEST_F(J4Package, TheWindowsTraceAimedAtTheHistoryIsRefusedAndTheHistoryStaysWhole)
{
    if (UnderWine() || !fs::exists(BinDir() + "/skymont"))
        GTEST_SKIP() << "the window is not built here";
    const auto manifest = MakeSamples(dir / "samples");
    const std::string history = HistoryPathFor(dir.Path());
    const std::string earlier =
        "{\"time\":\"2025-03-01T10:00:00Z\",\"tool\":\"6.80t17\",\"host\":\"pc\",\"file\":\"/x/CTR_L4_PCU_2.10.fw\","
        "\"family\":\"L4\",\"targetPort\":\"PC Port\",\"target\":\"Antenna PCU\",\"imageKind\":\"FW/A\","
        "\"imageLength\":100,\"checksum\":\"1234\",\"comPort\":\"COM7\",\"result\":\"E0\",\"outcome\":\"ok\","
        "\"success\":true,\"durationMs\":1000,\"blocksSent\":2,\"retries\":0}";
    enum class Before { OneLine, FolderOnly, Nothing };
    for (Before before : {Before::OneLine, Before::FolderOnly, Before::Nothing}) {
        const bool exists = before == Before::OneLine;
        SCOPED_TRACE(exists ? "a history with one line"
                            : before == Before::FolderOnly ? "its folder, no history yet" : "not even its folder");
        fs::remove_all(dir / "state");
        if (before != Before::Nothing)
            fs::create_directories(fs::path(history).parent_path());
        if (exists)
            WriteFile(history, earlier + "\n");
        Sim sim(dir, {"--family", "L4"});
        ASSERT_TRUE(sim.Started());
        const Finished run = e2e::Run({BinDir() + "/skymont", "--upload", dir / "samples/CTR_L4_PCU_2.10.fw"},
                                      {{"QT_QPA_PLATFORM", "offscreen"}, {"SKYMONT_TRACE", history},
                                       {"SKYMONT_PORTS", "COM1=" + sim.LinkPath()}},
                                      dir.Path(), 120);
        sim.Stop();
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("The uploaded program is successfully written."), std::string::npos) << run.out;
        EXPECT_NE(run.err.find("skymont: The wire trace " + history + " cannot be written: it is the upload history (" +
                               history + "). Skymont runs without it."),
                  std::string::npos)
            << run.err;
        const std::vector<std::string> lines = HistoryLinesOf(dir.Path());
        ASSERT_EQ(lines.size(), exists ? 2u : 1u) << ReadFile(history);
        if (exists) {
            EXPECT_EQ(lines[0], earlier);
        }
        EXPECT_EQ(lines.back().front(), '{') << lines.back();
        EXPECT_EQ(FieldOf(lines.back(), "target"), "Antenna PCU");
        EXPECT_EQ(FieldOf(lines.back(), "success"), "true");
        EXPECT_EQ(ReadFile(history).find(" > "), std::string::npos) << "wire trace lines in the history";
    }
}
