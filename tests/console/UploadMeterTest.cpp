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
    clock.Advance(30'000);
    counts = {102, 2};
    meter.SetPos(100);
    meter.SetPos(0); // the transfer's bar empties at its end; the note stays

    EXPECT_THAT(bar.journal, testing::ElementsAre("range 0-100", "0 %, 0:02 elapsed, about 0:05 left",
                                                  "10 %, 0:12 elapsed, about 1:15 left, 2 blocks resent", "pos 10",
                                                  "pos 10", "100 %, 0:42 elapsed, 2 blocks resent", "pos 100", "pos 0"));
    EXPECT_EQ(meter.Note(), "100 %, 0:42 elapsed, 2 blocks resent");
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
