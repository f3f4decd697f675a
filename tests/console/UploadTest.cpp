/*
 * Tests the upload console's probe timer, the choice of image by antenna type and bootloader
 * generation, upload and execute timing, library page layout, load-failure reporting and the guard
 * against overlapping commands. Each test builds a ConsoleRig, which holds the console under test,
 * a fake device that logs every write with its time on a fake clock, an emulated ACU that answers
 * and collects blocks, pages and probes, and a recording prompt and view. A test either walks the
 * user path (Select, ClickConnect, a probe tick) or calls Prepare to set the console's fields
 * directly and open the port. It then calls a handler such as OnUpload or OnExecute and checks
 * what went over the wire and what the view and prompts show.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "ConsoleRig.h"
#include "library/EEPROMLoader.h"
#include "support/FwxBuilder.h"
#include "support/IlfBuilder.h"
#include "support/PackageBuilder.h"

using testing::ElementsAre;

namespace {

// The confirmation OnUpload asks before anything is sent; tests compare the exact text, including
// the CR LF, so rewording the prompt breaks them.
const std::string kCaution = "This process will perform Uploading....\r\nAre you sure the program upgrading?";
const std::string kWritten = "The uploaded program is successfully written.";
// Shown right after the caution when the last selection failed to load; no upload window opens
// after it.
const std::string kNotLoaded =
    "No file is loaded: the last file selected was not loaded.\r\nSelect the file to upload with TARGET FILE.";

// Puts the console in a state a file selection and connect would leave: antenna type, target,
// two different images in the two image kinds of the target, the link open.
void Prepare(ConsoleRig& rig, int type, int config, int imageKind)
{
    // Skips file selection and the connect click, so no probe tick has run yet; tests that need
    // one call OnTimer themselves.
    CSkymontDlg& con = rig.C();
    con.m_nDdxAntennaType = type;
    con.m_nTargetPort = 0;
    con.m_nConfig = config;
    con.m_nImageKind = imageKind;
    // Slot index 0 holds the image for generation 0 and index 1 the one for generation 1, built
    // with different arguments so BlockData can tell which went out. At 300 bytes each image fills
    // blocks 0 and 1, hence the two blocks many tests expect.
    con.m_slots.at(0, 0, config).loader.SetImage(Image(300, 10), 0, 0);
    con.m_slots.at(1, 0, config).loader.SetImage(Image(300, 20), 0, 0);
    con.RefreshSlotView();
    // Opens the fake port directly at 57600 baud, the rate the later timing and execute tests
    // assume.
    rig.device.Open("COM1", 57600, 1);
}

// A 260-byte block packet carries its 256 data bytes at offsets 3 to 258, after three leading
// bytes and before one trailing byte. Takes a full block packet; a shorter one reads past its end.
std::string BlockData(const std::vector<uint8_t>& packet) { return std::string(packet.begin() + 3, packet.begin() + 259); }

} // namespace

TEST(ConsoleProbeTimer, AnsweringTargetEnablesUploadAndExecute)
{
    ConsoleRig rig;
    rig.Select(FwFixture("ACU_BP_J4_MAIN_1.25.fw", "ACU"));
    rig.ClickConnect();

    rig.C().OnTimer(kProbeTimer);
    EXPECT_EQ(rig.view.deviceLamp, Lamp::Cyan);
    EXPECT_TRUE(rig.view.uploadEnabled);
    EXPECT_TRUE(rig.view.executeEnabled);
    EXPECT_EQ(rig.device.writes.back().bytes, std::vector<uint8_t>{0xAA}); // R7 handshake, target 0

    // A target that stops answering must grey the lamp and disable both buttons on every tick
    // while the timer keeps its 50 ms period.
    rig.acu.silent = true;
    for (int tick = 0; tick < 3; ++tick) {
        rig.C().OnTimer(kProbeTimer);
        EXPECT_EQ(rig.view.deviceLamp, Lamp::Grey);
        EXPECT_FALSE(rig.view.uploadEnabled);
        EXPECT_FALSE(rig.view.executeEnabled);
        EXPECT_EQ(rig.view.timers[kProbeTimer], 50);
    }
}

TEST(ConsoleProbeTimer, TypeFiveTakesTheImageKindFromTheBootloader)
{
    ConsoleRig rig;
    Prepare(rig, 5, 0, 0);
    // Type 5 reads the generation from the bootloader's identification, so m_nImageKind follows
    // the ACU even though Prepare set 0.
    rig.acu.generation = 1;
    rig.C().OnTimer(kProbeTimer);
    EXPECT_EQ(rig.C().m_nImageKind, 1);
    EXPECT_EQ(rig.view.deviceLamp, Lamp::Cyan);
    EXPECT_FALSE(rig.view.libIndicator);
    EXPECT_EQ(rig.acu.probes, 0); // type 5 identifies, it sends no probe packet
}

TEST(ConsoleProbeTimer, TypeThreeAsksTheBootloaderGenerationWhenTheWakeUpGoesUnanswered)
{
    struct Case {
        bool wakeAnswered;
        int generation;
        bool ok;
    };
    // Only a newer bootloader counts when the wake-up is not answered.
    const Case cases[] = {{true, 0, true}, {false, 1, true}, {false, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "wake answered " << c.wakeAnswered << ", generation " << c.generation);
        ConsoleRig rig;
        Prepare(rig, 3, 1, 0);
        rig.acu.generation = c.generation;
        // Only the one-byte wake-up goes unanswered; the two-byte identification still reaches the
        // ACU, so an unanswered wake-up can still end cyan.
        rig.device.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>& w) {
            if (w.size() == 1 && !c.wakeAnswered)
                return;
            rig.acu.Handle(d, w);
        });
        rig.C().OnTimer(kProbeTimer);

        EXPECT_EQ(rig.view.deviceLamp, c.ok ? Lamp::Cyan : Lamp::Grey);
        EXPECT_EQ(rig.view.uploadEnabled, c.ok);
        EXPECT_EQ(rig.view.executeEnabled, c.ok);
        ASSERT_FALSE(rig.device.writes.empty());
        EXPECT_EQ(rig.device.writes.front().bytes, std::vector<uint8_t>{0x1A}); // wake-up of target 1
        // The identification request is the last write only when the console fell back to it after
        // the silent wake-up.
        const bool identified = rig.device.writes.back().bytes == std::vector<uint8_t>{0x1A, 0x0B};
        EXPECT_EQ(identified, !c.wakeAnswered);
        EXPECT_EQ(rig.view.timers[kProbeTimer], 50);
    }
}

TEST(ConsoleUpload, ChoosesTheGenerationByAntennaTypeAndBootloader)
{
    struct Case {
        int type;
        int config;
        int generation;
        PacketRule rule;
        uint8_t command;
    };
    // Each row gives antenna type, target config and bootloader generation, with the packet rule
    // and leading command byte expected on block 0.
    const Case cases[] = {
        {0, 0, 0, PacketRule::R7, 0xAF},     {0, 1, 1, PacketRule::R7X, 0xBF},
        {1, 0, 0, PacketRule::AntJ, 0x0F},   {1, 0, 1, PacketRule::Routed, 0x0F},
        {2, 1, 0, PacketRule::AntJ, 0x1F},   {2, 2, 1, PacketRule::Routed, 0x2F},
        {3, 1, 0, PacketRule::AntL, 0x1F},   {3, 1, 1, PacketRule::Routed, 0x1F},
        {4, 0, 0, PacketRule::AntL, 0x0F},   {4, 0, 1, PacketRule::Routed, 0x0F},
        // Type 5 addresses an old bootloader by the processor code: POL is code 2.
        {5, 3, 0, PacketRule::AntL, 0x2F},   {5, 3, 1, PacketRule::Routed, 0x2F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " config " << c.config << " generation "
                                        << c.generation);
        ConsoleRig rig;
        rig.acu.generation = c.generation;
        // The image kind left from before does not decide for types 0-4.
        Prepare(rig, c.type, c.config, c.type == 5 ? c.generation : 1 - c.generation);
        rig.C().OnUpload();

        // Two blocks: the 300-byte image from Prepare spans blocks 0 and 1.
        ASSERT_EQ(rig.acu.blocks.size(), 2u);
        EXPECT_EQ(ClassifyBlock(rig.acu.blocks[0]), c.rule);
        EXPECT_EQ(rig.acu.blocks[0][0], c.command);
        // Block 0 must carry the first 256 bytes of the slot for the generation that answered
        // (argument 10 for 0, 20 for 1).
        EXPECT_EQ(BlockData(rig.acu.blocks[0]), Image(256, c.generation == 0 ? 10 : 20));
        // The upload writes the detected generation back into m_nImageKind.
        EXPECT_EQ(rig.C().m_nImageKind, c.generation);
        if (c.type != 5) {
            EXPECT_GT(rig.acu.probes, 0);
        }
        // The window shows the progress text, then the outcome, and is destroyed once; the caution
        // prompt is the only box shown.
        EXPECT_THAT(rig.view.uploadTexts, ElementsAre("The program is uploading.....", kWritten));
        EXPECT_EQ(rig.view.uploadWindowTitle, "Uploading....");
        EXPECT_EQ(rig.view.uploadWindowsDestroyed, 1);
        EXPECT_EQ(rig.view.resultLamp, Lamp::Cyan);
        EXPECT_EQ(rig.view.timers[kProbeTimer], 50);
        ASSERT_EQ(rig.prompt.shown.size(), 1u);
        EXPECT_EQ(rig.prompt.shown[0].text, kCaution);
        EXPECT_EQ(rig.prompt.shown[0].title, "Caution");
        EXPECT_EQ(rig.prompt.shown[0].icon, PromptIcon::Warning);
        EXPECT_EQ(rig.prompt.shown[0].buttons, PromptButtons::OkCancel);
    }
}

TEST(ConsoleUpload, TypeFiveSendsTheImageOfTheBootloaderThatAnsweredBeforeTheUpload)
{
    ConsoleRig rig;
    // Prepare records an old bootloader, but the ACU now reports generation 1; block 0 must hold
    // the generation-1 image (argument 20) in the routed rule.
    Prepare(rig, 5, 3, 0); // the last tick saw an old bootloader
    rig.acu.generation = 1;
    rig.C().OnUpload();
    ASSERT_EQ(rig.acu.blocks.size(), 2u);
    EXPECT_EQ(ClassifyBlock(rig.acu.blocks[0]), PacketRule::Routed);
    EXPECT_EQ(BlockData(rig.acu.blocks[0]), Image(256, 20));
}

TEST(ConsoleUpload, WaitsAroundThePreUploadProbeAndShowsTheOutcomeForOneSecond)
{
    ConsoleRig rig;
    Prepare(rig, 0, 0, 0);
    rig.acu.generation = 1;
    // Cleared so the history holds only the lamp changes made during this upload.
    rig.view.resultLampHistory.clear();
    rig.C().OnUpload();

    ASSERT_EQ(rig.view.uploadTextTimes.size(), 2u);
    const auto& w = rig.device.writes;
    ASSERT_GE(w.size(), 4u);
    // 100 ms after the window shows, the R7 handshake (which pauses 10 ms itself before writing).
    EXPECT_EQ(w[0].bytes, std::vector<uint8_t>{0xAA});
    // 110 ms is the 100 ms wait after the window shows plus the handshake's own 10 ms pause.
    EXPECT_EQ(w[0].atMs - rig.view.uploadTextTimes[0], 110u);
    // 100 ms after its answer, the generation probe: three attempts 20 ms apart.
    EXPECT_EQ(w[1].bytes.size(), 260u);
    EXPECT_EQ(w[1].atMs - w[0].atMs, 100u);
    EXPECT_EQ(w[2].atMs - w[1].atMs, 20u);
    EXPECT_EQ(w[3].atMs - w[2].atMs, 20u);
    EXPECT_EQ(rig.acu.probes, 3);
    // The outcome stays up for one second; the result lamp went grey at the start, cyan at the end.
    EXPECT_EQ(rig.view.uploadWindowClosedAt - rig.view.uploadTextTimes[1], 1000u);
    EXPECT_THAT(rig.view.resultLampHistory, ElementsAre(Lamp::Grey, Lamp::Cyan));
}

TEST(ConsoleUpload, GenerationProbeAsksUpToThreeTimesAndStopsAtTheFirstChangedAnswer)
{
    struct Case {
        int type;
        std::vector<int> generations; // the bootloader's generation at each probe (the last one repeats)
        size_t probes;
        int answer;
        PacketRule rule;
    };
    // ANT_L's probe packet carries the 0x58 term, so it reads as the routed rule.
    const Case cases[] = {
        {0, {1, 1, 1}, 3, 1, PacketRule::R7X},    {0, {0, 0, 0}, 3, 0, PacketRule::R7X},
        {0, {0, 1}, 2, 1, PacketRule::R7X},       {0, {1, 0}, 2, 0, PacketRule::R7X},
        {0, {0, 0, 1}, 3, 1, PacketRule::R7X},    {3, {1, 1, 1}, 3, 1, PacketRule::Routed},
        {3, {1, 0}, 2, 0, PacketRule::Routed},    {2, {0, 1}, 2, 1, PacketRule::Routed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.generations.size() << " answers, last "
                                        << c.generations.back());
        ConsoleRig rig;
        // Image kind 1 is preset, so the detected answer cannot come from the console's previous
        // state.
        Prepare(rig, c.type, 0, 1);
        std::vector<std::vector<uint8_t>> probes;
        std::vector<uint32_t> times;
        rig.device.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>& w) {
            if (w.size() == 260) {
                // Before each 260-byte probe, sets the ACU's generation from the list, repeating
                // the last entry once the list runs out. With {0, 1} the first probe sees 0 and
                // the second sees 1; that changed answer ends probing after two, and 1 is
                // returned.
                rig.acu.generation = c.generations[std::min(probes.size(), c.generations.size() - 1)];
                probes.push_back(w);
                times.push_back(rig.clock.NowMs());
            }
            rig.acu.Handle(d, w);
        });

        // DetectImageVariant is called directly, without OnUpload, so only probes go out and no
        // image block is sent.
        EXPECT_EQ(rig.C().DetectImageVariant(), c.answer);
        ASSERT_EQ(probes.size(), c.probes);
        EXPECT_EQ(rig.acu.probes, static_cast<int>(c.probes)); // block 0 of 256 bytes 0xFF each time
        for (size_t i = 0; i < probes.size(); ++i) {
            EXPECT_EQ(ClassifyBlock(probes[i]), c.rule);
            if (c.type == 0 && i > 0) {
                EXPECT_EQ(times[i] - times[i - 1], 20u); // R7_X sends at once: only the 20 ms between attempts
            }
        }
        // The probe runs on a loader of its own: the slots keep their images.
        EXPECT_EQ(rig.C().m_slots.at(0, 0, 0).loader.imageLength, 300);
        EXPECT_EQ(rig.C().m_slots.at(1, 0, 0).loader.imageLength, 300);
        EXPECT_TRUE(rig.acu.blocks.empty());
    }
}

// Antenna type 5 asks the same identification up to three times, 20 ms after each other's wait
// (each purges the line first); only after the last is a late answer waited out, so none is left
// for the request that follows.
TEST(ConsoleUpload, RepeatedIdentificationsGo20MsApart)
{
    {
        ConsoleRig rig;
        Prepare(rig, 5, 0, 0);
        // Swallows every write, so every identification goes unanswered.
        rig.device.OnWrite([](FakeDevice&, const std::vector<uint8_t>&) {}); // silent
        rig.device.writes.clear();
        const uint32_t start = rig.clock.NowMs();
        // -1 means no identification was answered in any of the three attempts.
        EXPECT_EQ(rig.C().DetectImageVariant(), -1);
        const auto& w = rig.device.writes;
        ASSERT_EQ(w.size(), 3u);
        // 10 ms, the request, its 60 ms wait, 20 ms between attempts.
        EXPECT_EQ(w[0].atMs - start, 10u);
        // Each gap is the previous request's 60 ms wait, the 20 ms between attempts and the next
        // request's 10 ms pause.
        EXPECT_EQ(w[1].atMs - w[0].atMs, 60u + 20u + 10u);
        EXPECT_EQ(w[2].atMs - w[1].atMs, 60u + 20u + 10u);
        EXPECT_EQ(rig.clock.NowMs() - w[2].atMs, 60u + 60u); // its wait, then one more for a late answer
    }
}

TEST(ConsoleUpload, SilentTargetGivesE9AndSendsNoBlock)
{
    ConsoleRig rig;
    Prepare(rig, 0, 0, 0);
    rig.acu.silent = true;
    rig.C().OnUpload();
    // With no answer to the handshake, not even the 260-byte generation probe is sent, let alone
    // image blocks.
    EXPECT_TRUE(rig.acu.blocks.empty());
    for (const auto& w : rig.device.writes)
        EXPECT_NE(w.bytes.size(), 260u);
    // The outcome text is "Unknown Error!", the lamp turns red, and the probe timer runs again
    // afterwards.
    EXPECT_THAT(rig.view.uploadTexts, ElementsAre("The program is uploading.....", "Unknown Error!"));
    EXPECT_EQ(rig.view.resultLamp, Lamp::Red);
    EXPECT_TRUE(rig.view.TimerRunning(kProbeTimer));
}

TEST(ConsoleUpload, CancelAtTheQuestionDoesNothing)
{
    ConsoleRig rig;
    Prepare(rig, 0, 0, 0);
    // The queued Cancel answers the caution prompt; the upload must stop before any write or
    // window.
    rig.prompt.answers.push_back(PromptAnswer::Cancel);
    rig.C().OnUpload();
    EXPECT_TRUE(rig.device.writes.empty());
    EXPECT_FALSE(rig.view.uploadWindowOpen);
    EXPECT_TRUE(rig.view.uploadTexts.empty());
}

TEST(ConsoleUpload, LibraryGoesOutPageByPage)
{
    ConsoleRig rig;
    IlfBuilder ilf;
    ilf.Header(200, 250, 2).AntLCommonBlock().AntLEntry("SAT1").AntLEntry("SAT2");
    rig.Select(ilf.Write("L_LIBRARY_2.50.ilf"));

    CSkymontDlg& con = rig.C();
    // Selecting a library sets image kind 2 and antenna type 3, and the view switches to the
    // library indicator with version 2.50.
    EXPECT_EQ(con.m_nImageKind, 2);
    EXPECT_EQ(con.m_nDdxAntennaType, 3);
    EXPECT_EQ(rig.view.targetName, "Library");
    EXPECT_TRUE(rig.view.libIndicator);
    EXPECT_FALSE(rig.view.firmwareIndicator);
    EXPECT_EQ(rig.view.versionText, "2.50");
    EXPECT_THAT(rig.prompt.Texts(),
                ElementsAre("This library version is for Vudadaror l- series products. \r\nDo you want to continue?"));
    // Accepting the placement confirmation also connects, so OnUpload can send without a
    // ClickConnect.
    EXPECT_TRUE(rig.view.connect); // the placement confirmation connected

    rig.C().OnUpload();
    // The library goes out as four page packets and no firmware block.
    EXPECT_EQ(rig.acu.pages.size(), 4u);
    EXPECT_EQ(rig.acu.pages[0][0], 0x07);
    EXPECT_TRUE(rig.acu.blocks.empty());
    EXPECT_THAT(rig.view.uploadTexts, ElementsAre("The library is uploading.....",
                                                  "The uploaded library data is successfully written."));
    EXPECT_EQ(rig.view.resultLamp, Lamp::Cyan);
}

TEST(ConsoleUpload, LibraryPagesGoOutInTheLayoutOfTheAntennaFamily)
{
    struct Case {
        int type;
        uint8_t command;
        int checksumFrom; // first packet byte the checksum covers
    };
    // For each antenna type: the page's command byte and the first byte the checksum covers. Types
    // 0 and 2 leave bytes 0 to 2 out of the sum; the others sum from byte 0.
    const Case cases[] = {{0, 0xA7, 3}, {1, 0x07, 0}, {2, 0x07, 3}, {3, 0x07, 0}, {4, 0x07, 0}, {5, 0x07, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        ConsoleRig rig;
        Prepare(rig, c.type, 0, 2);
        CEEPROMLoader& lib = rig.C().LibraryLoader();
        // Ten bytes into page 0, then ClosePage, so exactly one page packet is sent.
        for (int i = 0; i < 10; ++i)
            lib.PutByte(static_cast<uint8_t>(0x40 + i));
        lib.ClosePage(); // page 0 used
        rig.C().OnUpload();

        ASSERT_EQ(rig.acu.pages.size(), 1u);
        const auto& packet = rig.acu.pages[0];
        EXPECT_EQ(packet[0], c.command);
        // The checksum byte at offset 67 is the low 8 bits of the sum of bytes checksumFrom
        // through 66. For type 0 that is bytes 3 to 66; for type 1 bytes 0 to 66.
        unsigned sum = 0;
        for (int i = c.checksumFrom; i < 67; ++i)
            sum += packet[i];
        EXPECT_EQ(packet[67], static_cast<uint8_t>(sum));
        EXPECT_TRUE(rig.acu.blocks.empty());
        EXPECT_THAT(rig.view.uploadTexts, ElementsAre("The library is uploading.....",
                                                      "The uploaded library data is successfully written."));
    }
}

TEST(ConsoleExecute, SendsExecuteThreeTimesAtEachBaudRateAndAsksForAPowerCycle)
{
    ConsoleRig rig;
    rig.Select(FwFixture("CTR_R7_2.fw", "CTR"));
    rig.ClickConnect();
    rig.C().OnTimer(kProbeTimer);
    rig.device.writes.clear();
    rig.device.opens.clear();

    const uint32_t start = rig.clock.NowMs();
    rig.C().OnExecute();
    // Execute closes the port and reopens it at 19200, then at 57600 baud.
    EXPECT_THAT(rig.device.opens, ElementsAre("COM1@19200", "COM1@57600"));
    // Six writes in all: the same one-byte request three times at each speed.
    ASSERT_EQ(rig.device.writes.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(rig.device.writes[i].bytes, std::vector<uint8_t>{0xAC});
        EXPECT_EQ(rig.device.writes[i].baud, i < 3 ? 19200 : 57600);
    }
    // 50 ms after each close comes the reopen; each execute request pauses 10 ms before its byte.
    EXPECT_EQ(rig.device.writes[0].atMs - start, 60u);
    EXPECT_EQ(rig.device.writes[3].atMs - rig.device.writes[2].atMs, 60u);
    // Execute ends with the port closed and connect cleared; the power-cycle prompt comes last.
    EXPECT_FALSE(rig.device.IsOpen());
    EXPECT_FALSE(rig.view.connect);
    EXPECT_EQ(rig.view.deviceLamp, Lamp::Grey);
    EXPECT_TRUE(rig.view.TimerRunning(kProbeTimer)); // left running; its probes now fail
    EXPECT_EQ(rig.prompt.Texts().back(), "Please manually turn off/turn on the ACU power.");
    // The trace's closing note states what went out at both speeds.
    EXPECT_EQ(rig.device.traceNotes.back(), "execute: end: the start request sent three times at 19200 and at 57600 baud");
}

TEST(ConsoleExecute, NewerGenerationsEncodeTheTarget)
{
    ConsoleRig rig;
    // Type 3, config 1 uses a different execute byte from the R7 case above; Prepare opens the
    // port, so no select or connect is needed.
    Prepare(rig, 3, 1, 0);
    rig.C().OnExecute();
    ASSERT_EQ(rig.device.writes.size(), 6u);
    for (const auto& w : rig.device.writes)
        EXPECT_EQ(w.bytes, std::vector<uint8_t>{0x1C});
}

TEST(ConsoleExecute, PortThatCannotOpenSendsNothingButStillAsksForAPowerCycle)
{
    ConsoleRig rig;
    rig.Select(FwFixture("ACU_BP_J4_MAIN_1.25.fw", "ACU"));
    rig.ClickConnect();
    rig.device.writes.clear();
    // With no ports present, both reopens fail and nothing is written.
    rig.device.presentPorts.clear();
    rig.C().OnExecute();
    EXPECT_TRUE(rig.device.writes.empty());
    EXPECT_FALSE(rig.device.IsOpen());
    // Connect stays set, unlike a successful execute, and the power-cycle prompt still appears.
    EXPECT_TRUE(rig.view.connect);
    EXPECT_THAT(rig.prompt.Texts(), ElementsAre("Please manually turn off/turn on the ACU power."));
    // The trace says what happened, not what was meant to.
    EXPECT_EQ(rig.device.traceNotes.back(), "execute: end: the start request at 19200 baud not sent: the port could "
                                            "not be opened; at 57600 baud not sent: the port could not be opened");
}

// Writes that fail after the first at each speed (the line drops): the trace's end line counts
// what went out.
TEST(ConsoleExecute, TheTraceSaysWhatWentOutAtEachSpeed)
{
    ConsoleRig rig;
    rig.Select(FwFixture("ACU_BP_J4_MAIN_1.25.fw", "ACU"));
    rig.ClickConnect();
    // The first write at each speed succeeds and sets lineGone, so the other two at that speed
    // fail; a reopen still succeeds, giving "1 of 3" for each speed.
    rig.device.OnWrite([](FakeDevice& d, const std::vector<uint8_t>&) { d.lineGone = true; });
    rig.device.writes.clear();
    rig.C().OnExecute();
    EXPECT_EQ(rig.device.traceNotes.back(),
              "execute: end: the start request at 19200 baud sent 1 of 3 times; at 57600 baud sent 1 of 3 times");
}

TEST(ConsoleFaults, RejectedFirmwareIsReportedAtUploadUntilAFileLoads)
{
    ConsoleRig rig;
    rig.Select(FwFixture("CTR_L4_PCU_1.00.fw", "ACU")); // an ACU image chosen for a controller
    EXPECT_EQ(rig.C().m_strLoadStatus, "ERROR");
    EXPECT_EQ(rig.prompt.Texts().back(), "The selected file is not the target file for CONTROLLER");
    EXPECT_TRUE(rig.view.modals.empty()); // the selection stopped before connecting

    // The port is opened directly so the only thing stopping the upload is the failed load.
    rig.device.Open("COM1", 57600, 1);
    rig.prompt.shown.clear();
    rig.C().OnUpload();
    // The caution is asked first, then the not-loaded message; no window opens and nothing is
    // written.
    EXPECT_THAT(rig.prompt.Texts(), ElementsAre(kCaution, kNotLoaded));
    EXPECT_FALSE(rig.view.uploadWindowOpen);
    EXPECT_TRUE(rig.device.writes.empty());

    // A descriptor container that loads clears the failure: UPLOAD works for it.
    FwxBuilder fwx;
    fwx.product = "L_";
    fwx.target = "MAIN_";
    rig.Select(fixture::WriteScratchFile("LSERIES_MAIN_1.05.fwx", fwx.Text()));
    // A descriptor that loads clears m_strLoadStatus, and the next upload shows only the caution.
    EXPECT_EQ(rig.C().m_strLoadStatus, "");
    rig.prompt.shown.clear();
    rig.C().OnUpload();
    EXPECT_THAT(rig.prompt.Texts(), ElementsAre(kCaution));
    EXPECT_EQ(rig.acu.blocks.size(), 4u); // 700 bytes: blocks 0-3
    EXPECT_THAT(rig.view.uploadTexts, ElementsAre("The program is uploading.....", kWritten));
}

TEST(ConsoleFaults, FailedPackageLeavesTheConsoleAsItWas)
{
    ConsoleRig rig;
    rig.Select(FwFixture("ACU_BP_J4_MAIN_1.25.fw", "ACU"));
    // Kept to show that the refused package does not touch the loaded slot.
    const int loaded = rig.C().m_slots.at(0, 0, 0).loader.imageLength;

    rig.Select(RefusedPackage());

    EXPECT_THAT(rig.prompt.Texts(), ElementsAre("Can't Read File.\n Check File Version."));
    // Antenna type, slot version and image length all stay as the first selection left them.
    EXPECT_EQ(rig.C().m_nDdxAntennaType, 0);
    EXPECT_EQ(rig.view.title, "Skymont 6.80R[u&uw&s]");
    // The version text is empty because nothing is ready to upload.
    EXPECT_EQ(rig.view.versionText, ""); // nothing is ready to upload, so no version is shown
    EXPECT_FLOAT_EQ(rig.C().m_slots.at(0, 0, 0).version, 1.25f);
    EXPECT_EQ(rig.C().m_slots.at(0, 0, 0).loader.imageLength, loaded);
    EXPECT_TRUE(rig.view.modals.empty());
}

TEST(ConsoleFaults, LoadedPackageClearsAnEarlierLoadFailure)
{
    ConsoleRig rig;
    rig.Select(FwFixture("CTR_L4_PCU_1.00.fw", "ACU"));
    ASSERT_EQ(rig.C().m_strLoadStatus, "ERROR");

    PackageBuilder pkg;
    pkg.antenna = "L80";
    PackageBuilder::Entry entry;
    entry.plain = Image(300, 5);
    entry.row = 1;
    // version100 is the version in hundredths: 305 shows as "3.05" below.
    entry.version100 = 305;
    pkg.entries.push_back(entry);
    // The package's antenna L80 selects antenna type 3, and row 1 loads the slot at (0, 0, 1).
    rig.Select(fixture::WriteScratchFile("L80_240131.fwp", pkg.Bytes()));

    // A package that loads clears the earlier "ERROR" load status.
    EXPECT_EQ(rig.C().m_strLoadStatus, "");
    EXPECT_EQ(rig.C().m_nDdxAntennaType, 3);
    EXPECT_EQ(rig.view.versionText, "3.05");
    EXPECT_EQ(rig.C().m_slots.at(0, 0, 1).loader.imageLength, 300);
}

TEST(ConsoleGuard, NoCommandStartsWhileAnotherRunsAndACloseWaitsForItsEnd)
{
    ConsoleRig rig;
    Prepare(rig, 0, 0, 0);
    std::vector<std::optional<uint32_t>> closeAnswers;
    bool nested = false;
    // Runs at each message pump during the upload; the nested flag stops the handler from
    // re-entering itself through its own calls.
    rig.pump.action = [&] {
        if (nested)
            return;
        nested = true;
        // Each handler called here runs while the upload is in progress and must do nothing: no
        // prompt, no file dialog, no second upload.
        rig.C().OnUpload();
        rig.C().OnTimer(kProbeTimer);
        rig.C().OnExecute();
        rig.C().OnTargetFile();
        // Clears the connect check before OnConnect; the upload still finishes with two blocks, so
        // the link was not closed.
        rig.view.connect = false;
        rig.C().OnConnect();
        // While a command runs, OnClose answers nullopt, meaning the close is not carried out yet.
        closeAnswers.push_back(rig.C().OnClose());
        nested = false;
    };
    std::vector<std::optional<uint32_t>> afterClose;
    // The view's close request comes after the upload window has gone; OnClose then answers 0.
    rig.view.onClose = [&] { afterClose.push_back(rig.C().OnClose()); };

    rig.C().OnUpload();

    EXPECT_GT(rig.pump.count, 0);
    EXPECT_EQ(rig.acu.blocks.size(), 2u);
    EXPECT_THAT(rig.prompt.Texts(), ElementsAre(kCaution)); // asked once, no other box
    EXPECT_TRUE(rig.prompt.filters.empty());                 // no file dialog
    EXPECT_THAT(rig.view.uploadTexts, ElementsAre("The program is uploading.....", kWritten));
    ASSERT_FALSE(closeAnswers.empty());
    for (const auto& answer : closeAnswers)
        EXPECT_FALSE(answer.has_value());
    // The close is carried out once, after the upload window has gone.
    EXPECT_EQ(rig.view.closeRequests, 1);
    const auto& events = rig.prompt.events;
    const auto closed = std::find(events.begin(), events.end(), "<upload window closed>");
    const auto close = std::find(events.begin(), events.end(), "<close>");
    // The upload window closes before the close request is handled.
    EXPECT_LT(closed, close);
    ASSERT_EQ(afterClose.size(), 1u);
    EXPECT_EQ(afterClose[0], 0u);
}
