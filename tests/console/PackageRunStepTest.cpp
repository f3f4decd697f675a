// A package run writes each processor from its step alone: the image, version and erase flag the
// package carries, never what an earlier file left in the console's slots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include "ConsoleRig.h"
#include "console/PackagePlan.h"
#include "image/Scramble.h"

using testing::HasSubstr;

namespace {

PackageBuilder::Entry E(const std::string& port, int row, const std::string& kind, int seed, int version = 100)
{
    return PackageBuilder::Entry::Of(Image(300 + static_cast<size_t>(seed) * 10, seed), port, row, kind, version);
}

std::string Package(const std::string& name, std::vector<PackageBuilder::Entry> entries, const std::string& antenna = "L80")
{
    PackageBuilder b;
    b.antenna = antenna;
    b.structure = 130;
    b.entries = std::move(entries);
    return fixture::WriteScratchFile(name, b.Bytes());
}

// The image a processor holds, from the block packets it took: block n carries bytes n*256.. of
// the image, scrambled with the key from block 1 on.
std::map<uint8_t, std::string> Dumps(const ConsoleRig& rig)
{
    std::map<uint8_t, std::string> dumps;
    for (const std::vector<uint8_t>& p : rig.acu.blocks) {
        const int block = p[1] * 256 + p[2];
        std::string& dump = dumps[static_cast<uint8_t>(p[0] >> 4)];
        if (dump.size() < static_cast<size_t>(block + 1) * 256)
            dump.resize(static_cast<size_t>(block + 1) * 256, '\0');
        for (int i = 0; i < 256; ++i)
            dump[static_cast<size_t>(block) * 256 + static_cast<size_t>(i)] =
                static_cast<char>(p[3 + i] - (block >= 1 ? ScrambleKeyByte(block, i) : 0));
    }
    return dumps;
}

int Erases(const ConsoleRig& rig)
{
    return static_cast<int>(std::count_if(rig.device.writes.begin(), rig.device.writes.end(), [](const auto& w) {
        return w.bytes.size() == 1 && (w.bytes[0] & 0x0F) == 0x0D;
    }));
}

// The console with the file chosen, connected and its first processor answering.
void ReadyToUpload(ConsoleRig& rig, const std::string& file)
{
    rig.Select(file);
    for (int tick = 0; tick < 5 && !rig.view.uploadEnabled; ++tick)
        rig.C().OnTimer(kProbeTimer);
    ASSERT_TRUE(rig.view.uploadEnabled);
}

// An earlier .fw for the PCU, with its erase flag, then a package whose only PCU entry is for the
// other bootloader: the old bootloader gets nothing (no block, no erase), the end and the history
// say it was not written, and nothing names the .fw.
TEST(PackageRunStep, AnEarlierFilesImageNeverGoesOutUnderThePackage)
{
    ConsoleRig rig;
    RecordingHistory history;
    UseHistory(rig, history);
    const std::string fw =
        fixture::WriteScratchFile("CTR_L4_PCU_2.10.fw", fixture::FwFile("CTR", '1', Image(300, 9)));
    ReadyToUpload(rig, fw);
    rig.acu.blocks.clear();
    ReadyToUpload(rig, Package("L80_241201.fwp", {E("PC", 1, "FWX", 2, 300)}));
    const size_t writesBefore = rig.device.writes.size();
    rig.C().OnUpload();

    EXPECT_TRUE(rig.acu.blocks.empty()) << "a block went to the PCU";
    for (size_t i = writesBefore; i < rig.device.writes.size(); ++i) {
        const std::vector<uint8_t>& w = rig.device.writes[i].bytes;
        EXPECT_FALSE(w.size() == 1 && (w[0] & 0x0F) == 0x0D) << "an erase request";
    }
    EXPECT_THAT(rig.prompt.shown.back().text,
                HasSubstr("1/1 PC Port Antenna PCU (PCU): FAILED: PCU: the package has no FW/A image for its old bootloader"));
    EXPECT_EQ(rig.view.resultLamp, Lamp::Red);
    ASSERT_EQ(history.records.size(), 1u);
    const UploadRecord& r = history.records[0];
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.file, "");
    EXPECT_EQ(r.version, "");
    EXPECT_EQ(r.packetsSent, 0);
}

// The same package with an FW/A entry: the PCU holds exactly the entry's image, and no erase goes
// out though the earlier .fw asked for one; the history names the package and the entry's version.
TEST(PackageRunStep, TheStepsImageGoesOutWithoutTheEarlierFilesErase)
{
    ConsoleRig rig;
    RecordingHistory history;
    UseHistory(rig, history);
    ReadyToUpload(rig, fixture::WriteScratchFile("CTR_L4_PCU_2.10.fw", fixture::FwFile("CTR", '1', Image(300, 9))));
    const std::string pkg = Package("L80_241201.fwp", {E("PC", 1, "FWA", 2, 300)});
    ReadyToUpload(rig, pkg);
    rig.acu.blocks.clear();
    const size_t erasesBefore = static_cast<size_t>(Erases(rig));
    rig.C().OnUpload();

    ASSERT_TRUE(rig.C().m_lastPlanOutcome && rig.C().m_lastPlanOutcome->AllWritten()) << rig.prompt.shown.back().text;
    const std::string expected = Image(320, 2);
    const std::string dump = Dumps(rig)[1];
    ASSERT_GE(dump.size(), expected.size());
    EXPECT_EQ(dump.substr(0, expected.size()), expected);
    EXPECT_EQ(static_cast<size_t>(Erases(rig)), erasesBefore);
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].file, pkg);
    EXPECT_EQ(history.records[0].version, "3.00");
    EXPECT_EQ(history.records[0].imageLength, 320);
}

// A later FW/X entry does not take over the FW/A entry's version: the plan, the end and the
// history each name the version of the image that went out.
TEST(PackageRunStep, EachEntryKeepsItsOwnVersion)
{
    ConsoleRig rig;
    RecordingHistory history;
    UseHistory(rig, history);
    ReadyToUpload(rig, Package("L80_241201.fwp", {E("PC", 1, "FWA", 2, 210), E("PC", 1, "FWX", 3, 300)}));
    const PlanStep& step = rig.C().m_plan->steps[0];
    EXPECT_FLOAT_EQ(step.images[0].version, 2.10f);
    EXPECT_FLOAT_EQ(step.images[1].version, 3.00f);
    EXPECT_THAT(plan::PlanText(*rig.C().m_plan), HasSubstr("FW/A 2.10 (320 bytes"));
    rig.C().OnUpload();
    EXPECT_THAT(rig.prompt.shown.back().text, HasSubstr("written, version 2.10"));
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].version, "2.10");
    EXPECT_EQ(history.records[0].imageKind, "FW/A");
}

// Refused before a byte: a header made for a model of another family, and an entry without an
// image. The processors before the bad entry are not written either.
TEST(PackageRunStep, RefusedBeforeAByte)
{
    struct Case {
        const char* what;
        std::string antenna;
        std::vector<PackageBuilder::Entry> entries;
        const char* message;
    };
    PackageBuilder::Entry empty = E("PC", 0, "FWA", 1);
    empty.plain.clear();
    const std::vector<Case> cases = {
        {"a J4/J7 header in an L4 package", "Z60HD", {E("PC", 1, "FWA", 1)},
         "L80_241201.fwp: the package was made for the Z60HD, an antenna of the J4/J7 family, but its name selects "
         "the L4 family."},
        {"a zero-byte entry after a good one", "L80", {E("PC", 1, "FWA", 1), empty},
         "L80_241201.fwp, entry 2 (PC 0 FWA): the entry carries no byte of image."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleRig rig;
        rig.Select(Package("L80_241201.fwp", c.entries, c.antenna));
        EXPECT_FALSE(rig.C().m_plan);
        EXPECT_FALSE(rig.C().UploadReady());
        ASSERT_FALSE(rig.prompt.shown.empty());
        EXPECT_EQ(rig.prompt.shown.back().text, c.message);
        EXPECT_TRUE(rig.device.writes.empty());
    }
}

// EXECUTE after the plan: no processor restarts while another is still to be written; the start
// requests go to the written processors in the plan's order, and the power-cycle text comes once.
TEST(PackageRunStep, ExecuteFollowsTheLastProcessor)
{
    ConsoleRig rig;
    ReadyToUpload(rig, Package("L80_241201.fwp", {E("PC", 0, "FWA", 1), E("PC", 1, "FWA", 2)}));
    rig.C().m_bPlanExecute = true; // the confirmation's check box, ticked
    rig.C().OnUpload();
    ASSERT_TRUE(rig.C().m_lastPlanOutcome && rig.C().m_lastPlanOutcome->AllWritten()) << rig.prompt.shown.back().text;
    // The writes in order: every block packet comes before the first start request.
    size_t lastBlock = 0, firstExecute = rig.device.writes.size();
    std::vector<uint8_t> executed;
    for (size_t i = 0; i < rig.device.writes.size(); ++i) {
        const std::vector<uint8_t>& w = rig.device.writes[i].bytes;
        if (w.size() == 260)
            lastBlock = i;
        if (w.size() == 1 && (w[0] & 0x0F) == 0x0C) {
            firstExecute = std::min(firstExecute, i);
            if (executed.empty() || executed.back() != w[0])
                executed.push_back(w[0]);
        }
    }
    EXPECT_LT(lastBlock, firstExecute);
    EXPECT_EQ(executed, (std::vector<uint8_t>{0x1C, 0x0C})) << "the PCU's requests (at both speeds), then MAIN's";
    EXPECT_EQ(std::count_if(rig.prompt.shown.begin(), rig.prompt.shown.end(),
                            [](const auto& s) { return s.text == "Please manually turn off/turn on the ACU power."; }),
              1);
}

// A stop asked during the first processor: it is finished, the next is not begun, and the end
// says so; a stop while a processor waits for its bootloader is recorded as stopped, not failed,
// under the step's own image kind.
TEST(PackageRunStep, AStopEndsTheRunAfterTheProcessorBeingWritten)
{
    ConsoleRig rig;
    RecordingHistory history;
    UseHistory(rig, history);
    ReadyToUpload(rig, Package("L80_241201.fwp", {E("PC", 0, "FWX", 1), E("PC", 1, "FWA", 2), E("PC", 2, "FWA", 3)}));
    // Asked once the PCU's transfer has begun (the window's "Stop after this processor").
    rig.pump.action = [&rig]() {
        if (!rig.acu.blocks.empty())
            rig.C().RequestStopAfterStep();
    };
    rig.C().OnUpload();
    const std::string end = rig.prompt.shown.back().text;
    EXPECT_THAT(end, HasSubstr("1/3 PC Port Antenna PCU (PCU): written"));
    EXPECT_THAT(end, HasSubstr("2/3 PC Port Antenna STAB (STAB): not attempted: the run was stopped"));
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_TRUE(history.records[0].success);

    // The next run: the main processor (FW/X only) never answers, and the engineer stops the run
    // while its step waits.
    ConsoleRig silent;
    RecordingHistory record;
    UseHistory(silent, record);
    silent.device.OnWrite([&silent](FakeDevice& d, const std::vector<uint8_t>& w) {
        if (!w.empty() && (w[0] & 0xF0) == 0x00 && (w[0] & 0x0F) == 0x0A)
            return; // MAIN's wake-ups and identifications go unanswered
        silent.acu.Handle(d, w);
    });
    ReadyToUpload(silent, Package("L80_241201.fwp", {E("PC", 1, "FWA", 2), E("PC", 0, "FWX", 1)}));
    silent.C().m_nPlanWaitMs = 60000;
    int pumps = 0;
    silent.pump.action = [&]() {
        if (silent.acu.blocks.size() >= 2 && ++pumps == 20)
            silent.C().RequestStopAfterStep();
    };
    silent.C().OnUpload();
    EXPECT_THAT(silent.prompt.shown.back().text,
                HasSubstr("2/2 PC Port ACU Main (MAIN): STOPPED: stopped by the engineer before this processor was written"));
    ASSERT_EQ(record.records.size(), 2u);
    const UploadRecord& stopped = record.records[1];
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.success);
    EXPECT_EQ(stopped.imageKind, "FW/X");
    EXPECT_NE(stopped.resultCode, 0xE9);
    EXPECT_EQ(stopped.packetsSent, 0);
    EXPECT_GE(stopped.durationMs, 1000u) << "the step's wait is its duration";
}

} // namespace

namespace {

// Two ACUs running one package: the first fails on the DN Port; the other is not held at the
// cable question by it (the run that ended leaves the barrier), is asked once and writes on.
TEST(PackageRunStep, APortWhoseRunEndedDoesNotHoldTheOthersAtTheCable)
{
    const std::string pkg = Package("L80_241201.fwp", {E("DN", 0, "FWA", 1), E("PC", 1, "FWA", 2)});
    ConsoleRig failing, writing;
    // An L4 ACU behind each: processor 2 (the stabiliser) answers its wake-up on the PC Port only,
    // as the port check asks; the first ACU refuses every block.
    auto acu = [](ConsoleRig& rig, bool refuse) {
        auto dn = std::make_shared<bool>(false);
        rig.device.OnWrite([&rig, refuse, dn](FakeDevice& d, const std::vector<uint8_t>& w) {
            if (!w.empty() && (w[0] == 'S' || w[0] == 'H'))
                *dn = w[0] == 'H'; // the port-select text
            if (*dn && w.size() == 1 && w[0] == 0x2A)
                return;
            const bool probe = w.size() == 260 && w[1] == 0 && w[2] == 0 && w[3] == 0xFF && w[4] == 0xFF;
            if (refuse && w.size() == 260 && !probe) {
                d.Reply(0xE1);
                return;
            }
            rig.acu.Handle(d, w);
        });
    };
    acu(failing, true);
    acu(writing, false);
    ReadyToUpload(failing, pkg);
    ReadyToUpload(writing, pkg);
    RunBarrier barrier({"COM7", "COM8"});
    failing.C().JoinBarrier(&barrier, 0);
    writing.C().JoinBarrier(&barrier, 1);
    std::thread first([&failing] { failing.C().OnUpload(); });
    auto second = std::async(std::launch::async, [&writing] { writing.C().OnUpload(); });
    const bool ended = second.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!ended)
        barrier.Leave(0); // let the waiting port go, so that the test can end
    first.join();
    second.wait();
    EXPECT_TRUE(ended) << "the second port waited at the cable question for a port whose run had ended";
    ASSERT_TRUE(failing.C().m_lastPlanOutcome && writing.C().m_lastPlanOutcome);
    EXPECT_FALSE(failing.C().m_lastPlanOutcome->AllWritten());
    EXPECT_TRUE(writing.C().m_lastPlanOutcome->AllWritten()) << writing.prompt.shown.back().text;
}

} // namespace
