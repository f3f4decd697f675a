#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ConsoleRig.h"
#include "base/Format.h"
#include "console/UploadMeter.h"
#include "support/IlfBuilder.h"

namespace {

TEST(UploadMeter, NoteSaysPercentElapsedEstimateAndResentPackets)
{
    struct Case {
        ProgressReading reading;
        std::string note;
    };
    const Case cases[] = {
        {{0, 0, 25'400, 0, "block"}, "0 %, 0:00 elapsed, about 0:25 left"},
        {{42, 12'999, 17'000, 3, "block"}, "42 %, 0:12 elapsed, about 0:17 left, 3 blocks resent"},
        {{99, 61'000, 500, 1, "page"}, "99 %, 1:01 elapsed, about 0:00 left, 1 page resent"},
        {{100, 3'725'000, std::nullopt, 0, "block"}, "100 %, 1:02:05 elapsed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressNote(c.reading), c.note);
}

TEST(UploadMeter, EstimateTakesTheLineTimeOrTheSlowerPaceMeasured)
{
    // 261 bytes of 11 bits at 57600 baud; a library page of 68 bytes and its answer.
    EXPECT_EQ(LinePacketUs(260, 57600), 49'843u);
    EXPECT_EQ(LinePacketUs(68, 57600), 13'177u);

    struct Case {
        int left;
        uint32_t lineUs, elapsedMs;
        int sent;
        uint32_t expected;
    };
    const Case cases[] = {
        {512, 49'843, 0, 0, 25'520},     // nothing sent yet: the line alone
        {100, 49'843, 1'000, 10, 10'000}, // 100 ms per block measured, slower than the line
        {100, 49'843, 100, 10, 4'985},    // faster than the line cannot be: the line
        {0, 49'843, 1'000, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        EXPECT_EQ(EstimateLeftMs(c.left, c.lineUs, c.elapsedMs, c.sent), c.expected);
    }
}

// A bar that notes positions and notes in one order.
struct JournalBar : Progress {
    std::vector<std::string> journal;
    void SetRange(int lower, int upper) override { journal.push_back(Format("range %d-%d", lower, upper)); }
    void SetPos(int position) override { journal.push_back(Format("pos %d", position)); }
    void Show(bool) override {}
    void SetNote(const std::string& note) override { journal.push_back(note); }
    void SetBusy(const std::string& step) override { journal.push_back("busy: " + step); }
    void SetEnd(int position, const std::string& note) override
    {
        journal.push_back(Format("end %d: ", position) + note);
    }
};

TEST(UploadMeter, PassesTheTransferOnAndNotesEachChangeBeforeItsPosition)
{
    VirtualClock clock;
    JournalBar bar;
    TransferCounts counts;
    UploadMeter::Work work;
    work.lineUnitUs = 50'000;
    work.counts = [&counts]() { return counts; };
    UploadMeter meter(bar, clock, work);

    clock.Advance(2'000); // the probes before the transfer count as elapsed
    counts = {7, 7};      // what the last upload left: not this one's
    meter.SetRange(0, 100);
    counts = {};
    clock.Advance(10'000);
    counts = {12, 2}; // 10 blocks forward, 2 of them again: 12 packets in 10 s
    meter.SetPos(10);
    meter.SetPos(10); // nothing new to say
    clock.Advance(UploadMeter::kNoteEveryMs - 1);
    meter.SetPos(11); // too soon after the last note, in the same tenth: only the bar moves
    clock.Advance(30'000);
    counts = {102, 2};
    meter.SetPos(100);
    meter.SetPos(0); // the transfer puts its position back as it ends: the bar does not follow
    meter.Finish(true);

    EXPECT_THAT(bar.journal,
                testing::ElementsAre("range 0-100", "0 %, 0:02 elapsed, about 0:05 left",
                                     "10 %, 0:12 elapsed, about 1:15 left, 2 blocks resent", "pos 10", "pos 10",
                                     "pos 11", "100 %, 0:42 elapsed, 2 blocks resent", "pos 100",
                                     "end 100: 100 %, written in 0:42, 2 blocks resent"));
    EXPECT_EQ(meter.Note(), "100 %, written in 0:42, 2 blocks resent");
}

// In a package run every note says which processor of how many, and the time left counts the
// blocks of the processors still to come.
TEST(UploadMeter, APackageRunNamesTheProcessorAndCountsTheRestOfThePlan)
{
    VirtualClock clock;
    JournalBar bar;
    UploadMeter::Work work;
    work.lineUnitUs = 50'000;
    work.counts = []() { return TransferCounts{}; };
    work.prefix = "2/3 PCU, ";
    work.laterUnits = 400; // 20 s more on the line
    UploadMeter meter(bar, clock, work);
    meter.SetBusy("Finding the bootloader\u2026");
    meter.SetRange(0, 100);
    clock.Advance(1'000);
    meter.SetPos(100);
    meter.Finish(true);
    EXPECT_THAT(bar.journal,
                testing::ElementsAre("busy: 2/3 PCU, Finding the bootloader\u2026", "range 0-100",
                                     "2/3 PCU, 0 %, 0:00 elapsed, about 0:25 left",
                                     "2/3 PCU, 100 %, 0:01 elapsed, about 0:20 left", "pos 100",
                                     "end 100: 2/3 PCU, 100 %, written in 0:01"));
}

TEST(UploadMeter, StepsBeforeTheFirstPacketAndTheLastPictureOfAFailure)
{
    VirtualClock clock;
    TransferCounts counts{40, 3}; // what an earlier upload left
    UploadMeter::Work work;
    work.lineUnitUs = 50'000;
    work.counts = [&counts]() { return counts; };
    {
        SCOPED_TRACE("ends before a range was set: nothing was sent");
        JournalBar bar;
        UploadMeter meter(bar, clock, work);
        meter.SetBusy("Finding the bootloader\u2026");
        clock.Advance(1'500);
        meter.Finish(false);
        EXPECT_THAT(bar.journal, testing::ElementsAre("busy: Finding the bootloader\u2026",
                                                      "end 0: 0 %, failed after 0:01"));
    }
    {
        SCOPED_TRACE("fails halfway: the bar stays where the transfer got to");
        JournalBar bar;
        UploadMeter meter(bar, clock, work);
        meter.SetBusy("Finding the bootloader\u2026");
        clock.Advance(1'000);
        meter.SetRange(0, 10);
        counts = {};
        for (int position = 1; position <= 5; ++position) {
            clock.Advance(1'000);
            meter.SetPos(position);
        }
        clock.Advance(5'000);
        counts = {14, 9};
        meter.SetPos(5); // the last rejected block
        meter.SetPos(0); // the transfer's own end
        meter.Finish(false);
        ASSERT_FALSE(bar.journal.empty());
        EXPECT_EQ(bar.journal.front(), "busy: Finding the bootloader\u2026");
        EXPECT_EQ(bar.journal[1], "range 0-10");
        EXPECT_EQ(bar.journal.back(), "end 5: 50 %, failed after 0:11, 9 blocks resent");
        EXPECT_EQ(std::count(bar.journal.begin(), bar.journal.end(), "pos 0"), 0);
    }
}

TEST(UploadMeter, ConsoleUploadNotesItsProgressAndTheConfirmationNamesWhatGoesWhere)
{
    ConsoleRig rig;
    rig.Select(FwFixture("ACU_BP_J4_MAIN_1.25.fw", "ACU"));
    rig.ClickConnect();
    rig.C().OnTimer(kProbeTimer);
    ASSERT_TRUE(rig.view.uploadEnabled);
    // The first block is refused once: it goes out again.
    bool refused = false;
    rig.device.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>& w) {
        const bool probe = w.size() == 260 && w[3] == 0xFF && w[4] == 0xFF;
        if (w.size() == 260 && !probe && !refused) {
            refused = true;
            d.Reply(0xE1);
            return;
        }
        rig.acu.Handle(d, w);
    });
    rig.view.comPort = 4; // the selector as it stands when UPLOAD is pressed

    rig.C().OnUpload();

    ASSERT_EQ(rig.prompt.shown.size(), 1u);
    EXPECT_EQ(rig.prompt.shown[0].text, "This process will perform Uploading....\r\nAre you sure the program upgrading?");
    EXPECT_EQ(rig.prompt.shown[0].detail,
              "File: ACU_BP_J4_MAIN_1.25.fw\nVersion: 1.25\nTarget: ACU on the PC Port\nCOM port: COM5");
    EXPECT_EQ(rig.view.resultLamp, Lamp::Cyan);
    const std::vector<std::string>& notes = rig.view.uploadProgress.notes;
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes.front().rfind("0 %, 0:00 elapsed, about 0:00 left", 0), 0u) << notes.front();
    EXPECT_EQ(notes.back().rfind("100 %, ", 0), 0u) << notes.back();
    EXPECT_EQ(notes.back().find(" left"), std::string::npos) << notes.back();
    EXPECT_NE(notes.back().find(", 1 block resent"), std::string::npos) << notes.back();
    // The main bar (file loading, the generation probe) has no note.
    EXPECT_TRUE(rig.view.mainProgress.notes.empty());
}

TEST(UploadMeter, UploadWindowNamesEachStepAndEndsWhereTheUploadEndedWithItsTime)
{
    struct Case {
        const char* name;
        bool rejectBlock3; // the device refuses block 3 every time
        const char* end;   // the last thing the bar was given
    };
    // 1300 bytes: 6 blocks. A refused block 3 ends the transfer at the tenth failure of its pair,
    // the bar at 3 of 6; the pair went out ten times, so 18 packets were sent again.
    const Case cases[] = {
        {"written", false, "end 6 100 %, written in 0:0"},
        {"refused", true, "end 3 50 %, failed after 0:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleRig rig;
        rig.Select(fixture::WriteScratchFile("ACU_BP_J4_MAIN_1.25.fw", fixture::FwFile("ACU", '0', Image(1300, 1))));
        rig.ClickConnect();
        rig.C().OnTimer(kProbeTimer);
        ASSERT_TRUE(rig.view.uploadEnabled);
        rig.device.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>& w) {
            if (c.rejectBlock3 && w.size() == 260 && (w[1] << 8 | w[2]) == 3) {
                d.Reply(0xE1);
                return;
            }
            rig.acu.Handle(d, w);
        });

        rig.C().OnUpload();

        const std::vector<std::string>& journal = rig.view.uploadProgress.journal;
        ASSERT_GE(journal.size(), 4u);
        // Before the first block: a busy bar and the step under it.
        EXPECT_EQ(journal[0], "busy Finding the bootloader\u2026");
        EXPECT_EQ(journal[1], "busy Checking the bootloader generation\u2026");
        EXPECT_EQ(journal[2], "range 0-6");
        // At the end: where it got to, the outcome and its time; never the loader's own return to 0.
        EXPECT_EQ(journal.back().rfind(c.end, 0), 0u) << journal.back();
        EXPECT_EQ(journal.back().find(" left"), std::string::npos) << journal.back();
        if (c.rejectBlock3) {
            EXPECT_NE(journal.back().find(", 18 blocks resent"), std::string::npos) << journal.back();
        }
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "pos 0"), 0);
        EXPECT_EQ(rig.view.resultLamp, c.rejectBlock3 ? Lamp::Red : Lamp::Cyan);
    }
}

TEST(UploadMeter, LibraryEstimateCountsOnlyThePagesInUse)
{
    ConsoleRig rig;
    IlfBuilder ilf;
    ilf.Header(200, 250, 2).AntLCommonBlock().AntLEntry("SAT1").AntLEntry("SAT2");
    rig.Select(ilf.Write("L_LIBRARY_2.50.ilf"));
    rig.prompt.shown.clear();
    rig.C().OnUpload();

    ASSERT_EQ(rig.acu.pages.size(), 4u);
    ASSERT_EQ(rig.prompt.shown.size(), 1u);
    EXPECT_EQ(rig.prompt.shown[0].detail,
              "File: L_LIBRARY_2.50.ilf\nVersion: 2.50\nTarget: Library\nCOM port: COM1");
    const std::vector<std::string>& notes = rig.view.uploadProgress.notes;
    ASSERT_FALSE(notes.empty());
    // Four pages of 13 ms, not 512.
    EXPECT_EQ(notes.front(), "0 %, 0:00 elapsed, about 0:00 left");
    EXPECT_EQ(notes.back().rfind("100 %, ", 0), 0u) << notes.back();
}

TEST(UploadMeter, ConfirmationWithNothingLoadedSaysSo)
{
    ConsoleRig rig;
    rig.C().OnUpload();
    ASSERT_FALSE(rig.prompt.shown.empty());
    EXPECT_EQ(rig.prompt.shown[0].detail, "File: no file loaded\nCOM port: COM1");
}

} // namespace
