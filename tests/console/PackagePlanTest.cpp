// A package becomes a plan: its processors in the order they are written, each with its images,
// or a refusal before anything is sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ConsoleRig.h"
#include "console/PackagePlan.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

PackageBuilder::Entry E(const std::string& port, int row, const std::string& kind, int seed, int version = 100)
{
    return PackageBuilder::Entry::Of(Image(300 + static_cast<size_t>(seed) * 10, seed), port, row, kind, version);
}

// The header names the model the file name begins with, as a package made for it does.
std::string Package(const std::string& name, std::vector<PackageBuilder::Entry> entries)
{
    PackageBuilder b;
    b.antenna = name.substr(0, name.find('_'));
    b.structure = 130;
    b.entries = std::move(entries);
    return fixture::WriteScratchFile(name, b.Bytes());
}

std::vector<std::string> Order(const PackagePlan& plan)
{
    std::vector<std::string> order;
    for (const PlanStep& step : plan.steps)
        order.push_back(std::string(step.port == 1 ? "DN " : "PC ") + step.token);
    return order;
}

TEST(PackagePlan, DnPortFirstAndTheMainProcessorLastEachWithItsImagesAndReason)
{
    ConsoleRig rig;
    rig.Select(Package("L80_241201.fwp", {E("PC", 0, "FWA", 1, 105), E("PC", 1, "FWA", 2, 210), E("DN", 1, "FWA", 3),
                                          E("PC", 0, "FWX", 4, 106), E("DN", 0, "FWX", 5), E("PC", 2, "FWA", 6)}));
    ASSERT_TRUE(rig.C().m_plan);
    const PackagePlan& plan = *rig.C().m_plan;
    EXPECT_THAT(Order(plan), ElementsAre("DN GYRO", "DN MODEM", "PC PCU", "PC STAB", "PC MAIN"));
    EXPECT_EQ(plan.header.antenna, "L80");
    EXPECT_EQ(plan.header.version, 3);
    EXPECT_EQ(plan.header.year, 2024);
    EXPECT_THAT(plan.steps.front().reason, HasSubstr("cable moves once"));
    EXPECT_THAT(plan.steps.back().reason, HasSubstr("main processor last"));

    const PlanStep& main = plan.steps.back();
    EXPECT_EQ(main.name, "ACU Main");
    ASSERT_TRUE(main.images[0].present && main.images[1].present);
    EXPECT_EQ(main.images[0].length, 310);
    EXPECT_EQ(main.images[1].length, 340);
    EXPECT_FLOAT_EQ(main.images[1].version, 1.06f);
    const PlanStep& gyro = plan.steps.front();
    EXPECT_FALSE(gyro.images[0].present);
    EXPECT_TRUE(gyro.images[1].present);

    // The window's target field: "All processors" first, chosen; the selection's placement
    // question was for the first step's port (the DN Port).
    EXPECT_EQ(rig.view.targetName, "All processors");
    EXPECT_THAT(rig.C().PlanChoices(),
                ElementsAre("All processors", "ACU Gyro", "ACU Modem", "Antenna PCU", "Antenna STAB", "ACU Main"));
    EXPECT_EQ(rig.C().m_nTargetPort, 1);
    EXPECT_EQ(rig.C().m_nConfig, 0);
}

TEST(PackagePlan, OnePortKeepsItsOwnOrderWithTheMainProcessorLast)
{
    ConsoleRig rig;
    rig.Select(Package("L80_241201.fwp", {E("PC", 0, "FWA", 1), E("PC", 2, "FWA", 2), E("PC", 1, "FWA", 3)}));
    ASSERT_TRUE(rig.C().m_plan);
    EXPECT_THAT(Order(*rig.C().m_plan), ElementsAre("PC PCU", "PC STAB", "PC MAIN"));
    EXPECT_THAT(rig.C().m_plan->steps[0].reason, HasSubstr("before the ACU's main processor"));
}

// Each refused package: what is wrong is said, nothing is loaded to upload, and the device has
// not seen a byte.
TEST(PackagePlan, BadPackagesAreRefusedBeforeAnythingIsSent)
{
    struct Case {
        const char* what;
        std::string name;
        std::vector<PackageBuilder::Entry> entries;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a DN Port processor the family does not have", "LN_241201.fwp", {E("DN", 0, "FWA", 1)},
         "the LN family has no processor 0 on the DN Port (it has 0 there)"},
        {"a PC Port processor beyond the family's count", "L80_241201.fwp", {E("PC", 3, "FWA", 1)},
         "the L4 family has no processor 3 on the PC Port (it has 3 there)"},
        {"two images of one kind for one processor", "L80_241201.fwp", {E("PC", 1, "FWA", 1), E("PC", 1, "FWA", 2)},
         "a second image of the same kind for the same processor"},
        {"an entry of a kind that carries no image", "L80_241201.fwp", {E("PC", 1, "FWA", 1), E("PC", 0, "ROM", 2)},
         "entry 2 (PC 0 ROM): an entry of this kind carries no image"},
        {"a name that selects no antenna type", "PACKAGE_241201.fwp", {E("PC", 0, "FWA", 1)},
         "the package's name selects no antenna type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleRig rig;
        rig.Select(Package(c.name, c.entries));
        EXPECT_FALSE(rig.C().m_plan);
        EXPECT_FALSE(rig.C().UploadReady());
        ASSERT_FALSE(rig.prompt.shown.empty());
        EXPECT_THAT(rig.prompt.shown.back().text, HasSubstr(c.message));
        EXPECT_TRUE(rig.device.writes.empty());
        EXPECT_TRUE(rig.view.modals.empty()) << "no placement question for a refused package";
    }
}

TEST(PackagePlan, AWantedProcessorIsChosenOrTheRefusalNamesWhatThePackageCarries)
{
    const std::string pkg = Package("L80_241201.fwp", {E("PC", 0, "FWA", 1), E("PC", 1, "FWA", 2)});
    {
        ConsoleRig rig;
        rig.C().m_strWantedTarget = "pc:1";
        rig.Select(pkg);
        ASSERT_TRUE(rig.C().m_plan);
        EXPECT_EQ(rig.C().m_nPlanChoice, 0);
        EXPECT_EQ(rig.view.targetName, "Antenna PCU");
        EXPECT_EQ(rig.C().m_nConfig, 1);
    }
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"STAB", "L80_241201.fwp does not carry Antenna STAB. It carries: PCU, MAIN."},
        {"USBL", "The L4 family has no processor \"USBL\". It has: MAIN, PCU, STAB, GYRO, MODEM."},
    };
    for (const auto& [wanted, message] : refused) {
        SCOPED_TRACE(wanted);
        ConsoleRig rig;
        rig.C().m_strWantedTarget = wanted;
        rig.Select(pkg);
        EXPECT_FALSE(rig.C().m_plan);
        ASSERT_FALSE(rig.prompt.shown.empty());
        EXPECT_EQ(rig.prompt.shown.back().text, message);
        EXPECT_TRUE(rig.device.writes.empty());
    }
}

TEST(PackagePlan, AnyOtherFileLeavesNoPlan)
{
    ConsoleRig rig;
    rig.Select(Package("L80_241201.fwp", {E("PC", 0, "FWA", 1), E("PC", 1, "FWA", 2)}));
    ASSERT_TRUE(rig.C().m_plan);
    rig.Select(FwFixture("CTR_L4_PCU_2.10.fw", "CTR"));
    EXPECT_FALSE(rig.C().m_plan);
    EXPECT_TRUE(rig.C().PlanChoices().empty());
    EXPECT_EQ(rig.view.targetName, "Antenna PCU");
}

} // namespace

namespace {

// The console with the package chosen, connected and its first processor answering.
void ReadyToUpload(ConsoleRig& rig, const std::string& package)
{
    rig.Select(package);
    ASSERT_TRUE(rig.C().m_plan);
    for (int tick = 0; tick < 5 && !rig.view.uploadEnabled; ++tick)
        rig.C().OnTimer(kProbeTimer);
    ASSERT_TRUE(rig.view.uploadEnabled);
}

// Block packets (not probes) by command byte, in the order sent.
std::vector<uint8_t> BlockCommands(const ConsoleRig& rig)
{
    std::vector<uint8_t> commands;
    for (const auto& block : rig.acu.blocks)
        commands.push_back(block[0]);
    return commands;
}

// The second of three processors fails: the third is never spoken to, the end names each, and the
// history has a line for each processor the run reached, all of one run.
TEST(PackageRunConsole, AFailureStopsTheRunBeforeTheNextProcessor)
{
    ConsoleRig rig;
    RecordingHistory history;
    UseHistory(rig, history);
    rig.device.OnWrite([&rig](FakeDevice& d, const std::vector<uint8_t>& w) {
        // The STAB's bootloader refuses every block but the generation probe.
        const bool probe = w.size() == 260 && w[1] == 0 && w[2] == 0 && w[3] == 0xFF && w[4] == 0xFF;
        if (w.size() == 260 && w[0] == 0x2F && !probe) {
            rig.acu.blocks.push_back(w);
            d.Reply(0xE1);
            return;
        }
        rig.acu.Handle(d, w);
    });
    const std::string pkg =
        Package("L80_241201.fwp", {E("PC", 0, "FWA", 1, 105), E("PC", 1, "FWA", 2, 210), E("PC", 2, "FWA", 3, 300)});
    ReadyToUpload(rig, pkg);
    const size_t writesBefore = rig.device.writes.size();
    rig.C().OnUpload();

    ASSERT_TRUE(rig.C().m_lastPlanOutcome);
    EXPECT_FALSE(rig.C().m_lastPlanOutcome->AllWritten());
    EXPECT_EQ(rig.prompt.shown.back().text,
              "L80_241201.fwp, package version 3 of 2024-01-31: 1 of 3 processors written\n"
              "1/3 PC Port Antenna PCU (PCU): written, version 2.10\n"
              "2/3 PC Port Antenna STAB (STAB): FAILED: The uploading FAIL!!! Check Sum ErrorPlease retry to upload....\n"
              "3/3 PC Port ACU Main (MAIN): not attempted");
    EXPECT_EQ(rig.view.resultLamp, Lamp::Red);
    // The PCU's blocks, then the STAB's refused ones; nothing for the main processor, not even a
    // handshake.
    const std::vector<uint8_t> commands = BlockCommands(rig);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), 0x1F);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x0F), 0);
    for (size_t i = writesBefore; i < rig.device.writes.size(); ++i) {
        const std::vector<uint8_t>& w = rig.device.writes[i].bytes;
        EXPECT_FALSE(!w.empty() && (w[0] == 0x0A || w[0] == 0x0F)) << "a request for the main processor";
    }

    ASSERT_EQ(history.records.size(), 2u);
    const UploadRecord& pcu = history.records[0];
    const UploadRecord& stab = history.records[1];
    EXPECT_EQ(pcu.target, "Antenna PCU");
    EXPECT_TRUE(pcu.success);
    EXPECT_EQ(stab.target, "Antenna STAB");
    EXPECT_FALSE(stab.success);
    EXPECT_EQ(pcu.runId, stab.runId);
    EXPECT_FALSE(pcu.runId.empty());
    EXPECT_EQ(pcu.package, pkg);
    EXPECT_EQ(pcu.packageVersion, "3 of 2024-01-31");
    EXPECT_EQ(pcu.packageSha256, rig.C().m_plan->sha256);
    EXPECT_EQ((std::vector<int>{pcu.runStep, stab.runStep, pcu.runSteps}), (std::vector<int>{1, 2, 3}));
}

// A new bootloader on a processor for which the package carries only the FW/A image: the line says
// so, no block but the generation probe goes to it, and the run stops there.
TEST(PackageRunConsole, ABootloaderWithoutItsImageKindInThePackageIsNotWritten)
{
    ConsoleRig rig;
    RecordingHistory history;
    UseHistory(rig, history);
    rig.acu.generation = 1;
    ReadyToUpload(rig, Package("L80_241201.fwp",
                               {E("PC", 0, "FWA", 1), E("PC", 0, "FWX", 2), E("PC", 1, "FWA", 3, 210)}));
    rig.C().OnUpload();
    EXPECT_TRUE(rig.acu.blocks.empty());
    EXPECT_NE(rig.prompt.shown.back().text.find(
                  "1/2 PC Port Antenna PCU (PCU): FAILED: PCU: the package has no FW/X image for its new bootloader\n"
                  "2/2 PC Port ACU Main (MAIN): not attempted"),
              std::string::npos)
        << rig.prompt.shown.back().text;
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].outcome, "PCU: the package has no FW/X image for its new bootloader");
    EXPECT_EQ(history.records[0].resultCode, 0xEF);
    EXPECT_EQ(history.records[0].file, "") << "nothing was sent";
}

// One processor chosen in the target field: only it is written.
TEST(PackageRunConsole, AChosenProcessorAloneIsWritten)
{
    ConsoleRig rig;
    ReadyToUpload(rig, Package("L80_241201.fwp", {E("PC", 0, "FWA", 1), E("PC", 1, "FWA", 2, 210)}));
    rig.C().OnPlanChoice(2); // "ACU Main"
    EXPECT_EQ(rig.view.targetName, "ACU Main");
    for (int tick = 0; tick < 5 && !rig.view.uploadEnabled; ++tick)
        rig.C().OnTimer(kProbeTimer);
    rig.C().OnUpload();
    const std::vector<uint8_t> commands = BlockCommands(rig);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x0F), static_cast<long>(commands.size()));
    EXPECT_EQ(rig.prompt.shown.back().text,
              "L80_241201.fwp, package version 3 of 2024-01-31: 1 of 1 processor written\n"
              "1/1 PC Port ACU Main (MAIN): written, version 1.00");
}

// A processor that never answers ends its step after the wait, says so, and leaves the probe
// timer running on the open link (X/L7/L5: no port check, the identification is the probe).
TEST(PackageRunConsole, AProcessorThatNeverAnswersEndsItsStepAndTheProbeGoesOn)
{
    ConsoleRig rig;
    rig.device.OnWrite([&rig](FakeDevice& d, const std::vector<uint8_t>& w) {
        // Only the PCU's bootloader (identification 1A 0B) answers; the main processor's is silent.
        if (w.size() == 2 && w[0] == 0x0A && w[1] == 0x0B)
            return;
        rig.acu.Handle(d, w);
    });
    ReadyToUpload(rig, Package("L60_241201.fwp", {E("PC", 0, "FWA", 1), E("PC", 1, "FWA", 2, 210)}));
    rig.C().m_nPlanWaitMs = 2000;
    rig.C().OnUpload();
    EXPECT_NE(rig.prompt.shown.back().text.find("1/2 PC Port Antenna PCU (PCU): written, version 2.10\n"
                                                "2/2 PC Port ACU Main (MAIN): FAILED: the target did not answer within 2 s"),
              std::string::npos)
        << rig.prompt.shown.back().text;
    EXPECT_TRUE(rig.view.TimerRunning(kProbeTimer));
    const std::vector<uint8_t> commands = BlockCommands(rig);
    EXPECT_GT(std::count(commands.begin(), commands.end(), 0x1F), 0);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x0F), 0);
}

} // namespace
