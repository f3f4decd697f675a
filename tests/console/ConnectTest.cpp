/*
 * Drives the console through its connect paths on a fake device and a virtual clock: ticking
 * CONNECT, choosing a COM port in the selector, and the automatic connect that follows choosing a
 * firmware file. The tests check which port is opened, the bytes written and their timing, the
 * probe timer, and which modal dialogs (the USB placement question and the port check) appear for
 * each antenna type. Open failures are checked on each of these paths for the message box and the
 * status-line reason. The last tests script the port-check dialog tick by tick and check the model
 * types CCheckPortDlg gives.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "ConsoleRig.h"
#include "console/dialogs/CheckPortDlg.h"

using testing::ElementsAre;

namespace {

// Port-select commands, compared byte for byte through Bytes() with what the console writes;
// kPcSelect precedes the probes on the PC port, and kDnSelect is searched for when the DN port is
// checked.
const std::string kPcSelect = "S***{TX 9}z";
const std::string kDnSelect = "H***{SZ 4}q";
// First text of the port-check dialog on both the PC and the DN port, compared verbatim.
const std::string kPower137 = "Please check USB cable conneection and Manually turn off/turn on the ACU power.";

// Index of the first write equal to `bytes` at or after `from`, or -1.
int FindWrite(const ConsoleRig& rig, const std::vector<uint8_t>& bytes, size_t from = 0)
{
    // Linear scan from `from`; passing the previous hit plus one finds the next repeat of the same
    // write, as the port-check tests do.
    for (size_t i = from; i < rig.device.writes.size(); ++i)
        if (rig.device.writes[i].bytes == bytes)
            return static_cast<int>(i);
    return -1;
}

} // namespace

TEST(ConsoleConnect, OpensTheChosenPortSelectsThePcPortAndStartsTheProbeTimer)
{
    ConsoleRig rig;
    rig.Select(FwFixture("ACU_BP_J4_MAIN_1.25.fw", "ACU"));
    // The selector index is zero-based: index 4 opens COM5, as the expected open string below
    // shows.
    rig.view.comPort = 4;
    rig.ClickConnect();

    // Each open is recorded as port@baud, and 57600 is the rate expected here and in the other
    // tests.
    EXPECT_THAT(rig.device.opens, ElementsAre("COM5@57600"));
    ASSERT_EQ(rig.device.writes.size(), 2u);
    EXPECT_EQ(rig.device.writes[0].bytes, Bytes(kPcSelect));
    EXPECT_EQ(rig.device.writes[1].bytes, std::vector<uint8_t>{0x00});
    // The zero byte follows the port select 10 ms later on the virtual clock.
    EXPECT_EQ(rig.device.writes[1].atMs - rig.device.writes[0].atMs, 10u);
    EXPECT_TRUE(rig.device.IsOpen());
    EXPECT_EQ(rig.view.timers[kProbeTimer], 50);
    EXPECT_TRUE(rig.view.connect);
    EXPECT_EQ(rig.view.deviceLamp, Lamp::Grey);
    EXPECT_FALSE(rig.view.uploadEnabled);
    EXPECT_FALSE(rig.view.executeEnabled);
    EXPECT_TRUE(rig.view.modals.empty());
    EXPECT_TRUE(rig.prompt.shown.empty());

    // The ACU gets 70 ms after the port select before the first probe (which waits 10 ms itself).
    rig.C().OnTimer(kProbeTimer);
    ASSERT_EQ(rig.device.writes.size(), 3u);
    EXPECT_EQ(rig.device.writes[2].atMs - rig.device.writes[1].atMs, 80u);

    // Unchecking closes the link and stops the timer.
    rig.ClickConnect();
    EXPECT_FALSE(rig.device.IsOpen());
    EXPECT_FALSE(rig.view.TimerRunning(kProbeTimer));
    EXPECT_TRUE(rig.prompt.shown.empty());
}

// With no port present the open fails, and only the CONNECT path shows a message box; the selector
// path records the new port without one.
TEST(ConsoleConnect, PortThatCannotOpenShowsTheErrorOnlyWhenConnectWasClicked)
{
    ConsoleRig rig;
    rig.Select(FwFixture("ACU_BP_J4_MAIN_1.25.fw", "ACU"));
    // Empties the fake's port list so every open fails, here with the default refusal, whose
    // reason text reads "No such file or directory".
    rig.device.presentPorts.clear();

    rig.view.comPort = 6;
    rig.ClickConnect();
    EXPECT_THAT(rig.prompt.Texts(), ElementsAre("COMPORT OPEN ERROR : COM7"));
    // The box title names the port and its detail carries the system's reason; index 6 maps to
    // COM7.
    EXPECT_EQ(rig.prompt.shown.at(0).detail, "COM7 cannot be opened: No such file or directory");
    EXPECT_FALSE(rig.view.connect);
    EXPECT_FALSE(rig.view.TimerRunning(kProbeTimer));

    // Choosing a port in the selector connects without the error box.
    rig.view.comPort = 2;
    rig.C().OnComPortChanged();
    EXPECT_EQ(rig.prompt.shown.size(), 1u);
    EXPECT_FALSE(rig.view.connect);
    // The selector path stores the index in m_nComPort even though the open failed, and nothing is
    // written since no link came up.
    EXPECT_EQ(rig.C().m_nComPort, 2);
    EXPECT_TRUE(rig.device.writes.empty());
}

TEST(ConsoleConnect, PortThatCannotOpenAfterThePlacementQuestionSaysWhyWithoutABox)
{
    // With the port check to come (L4) and without it (LN); the port missing, forbidden, held.
    for (const char* name : {"CTR_L4_PCU_2.10.fw", "LN_MAIN_1.00.fw"})
        for (int refusal : {ENOENT, EACCES, EBUSY}) {
            // Six runs, each file crossed with each errno, so a failing expectation names the pair
            // that caused it.
            SCOPED_TRACE(std::string(name) + ", errno " + std::to_string(refusal));
            ConsoleRig rig;
            rig.device.presentPorts.clear();
            // The fake refuses opens with this errno, and the expected reason is built from the
            // same errno through generic_category, so the text follows the platform's own wording.
            rig.device.refusal = refusal;
            rig.view.comPort = 6;
            rig.Select(FwFixture(name, name[0] == 'C' ? "CTR" : "ACU"));

            EXPECT_THAT(rig.view.portNotOpened,
                        ElementsAre("COM7 cannot be opened: " + std::generic_category().message(refusal)));
            EXPECT_TRUE(rig.prompt.shown.empty());
            EXPECT_FALSE(rig.view.connect);
            EXPECT_FALSE(rig.view.TimerRunning(kProbeTimer));
            ASSERT_EQ(rig.view.modals.size(), 1u); // the placement question; no port check on a closed link
            EXPECT_EQ(rig.view.modals[0].kind, DialogKind::UsbPlacement);
            EXPECT_EQ(rig.view.deviceLamp, Lamp::Grey);
            EXPECT_FALSE(rig.view.uploadEnabled);
            // The file stays chosen: ticking CONNECT once the port is there connects.
            EXPECT_EQ(rig.C().m_nDdxAntennaType, name[0] == 'C' ? 3 : 4);
        }

    // The reason is the system's own words.
    ConsoleRig rig;
    // Default refusal, with comPort left at 0 so COM1 is tried.
    rig.device.presentPorts.clear();
    rig.Select(FwFixture("LN_MAIN_1.00.fw", "ACU"));
    EXPECT_THAT(rig.view.portNotOpened, ElementsAre("COM1 cannot be opened: No such file or directory"));

    // CONNECT by hand keeps its box, and the status line says why as on the other roads.
    rig.view.portNotOpened.clear();
    // The status-line reason was cleared above and is recorded again, so this path writes it as
    // well as showing the box.
    rig.ClickConnect();
    EXPECT_THAT(rig.prompt.Texts(), ElementsAre("COMPORT OPEN ERROR : COM1"));
    EXPECT_EQ(rig.prompt.shown.at(0).detail, "COM1 cannot be opened: No such file or directory");
    EXPECT_THAT(rig.view.portNotOpened, ElementsAre("COM1 cannot be opened: No such file or directory"));

    // So does a COM port chosen in the selector, which shows no box.
    rig.view.portNotOpened.clear();
    rig.view.comPort = 4;
    // The prompt list still holds only the earlier COM1 box, while the status line names COM5 for
    // index 4.
    rig.C().OnComPortChanged();
    EXPECT_THAT(rig.prompt.Texts(), ElementsAre("COMPORT OPEN ERROR : COM1"));
    EXPECT_THAT(rig.view.portNotOpened, ElementsAre("COM5 cannot be opened: No such file or directory"));

    // A port that opens, with a target that stays silent until the port check is cancelled: the
    // link is closed again, but nothing failed to open.
    ConsoleRig silent;
    // The fake bootloader ignores every write, so the port opens but no probe is answered.
    silent.acu.silent = true;
    silent.Select(FwFixture("CTR_L4_PCU_2.10.fw", "CTR"));
    EXPECT_FALSE(silent.view.connect);
    // The last modal, the port check, ends with Cancel when the target never answers.
    EXPECT_EQ(silent.view.modals.back().result, DialogResult::Cancel);
    EXPECT_TRUE(silent.view.portNotOpened.empty());
}

TEST(ConsoleConnect, ComPortChoiceConnectsAtOnce)
{
    ConsoleRig rig;
    rig.Select(FwFixture("ACU_BP_J4_MAIN_1.25.fw", "ACU"));
    rig.view.comPort = 1;
    rig.C().OnComPortChanged();
    // Index 1 opens COM2 straight from the selector, without a CONNECT click.
    EXPECT_THAT(rig.device.opens, ElementsAre("COM2@57600"));
    EXPECT_TRUE(rig.view.connect);
    EXPECT_TRUE(rig.view.TimerRunning(kProbeTimer));
}

TEST(ConsoleConnect, PlacementAndPortCheckByAntennaType)
{
    struct Case {
        const char* name;
        const char* prefix;
        std::vector<DialogKind> dialogs;
    };
    // Expected dialogs in order per file: the families tested with types 0 and 1 show none, CTR J4
    // and L4 show the placement question then the port check, LN and XSERIES show only the
    // placement question.
    const Case cases[] = {
        {"ACU_BP_J4_MAIN_1.00.fw", "ACU", {}},
        {"MEDIATOR_MAIN_1.00.fw", "ACU", {}},
        {"CTR_J4_PCU_1.00.fw", "CTR", {DialogKind::UsbPlacement, DialogKind::PortCheck}},
        {"CTR_L4_PCU_1.00.fw", "CTR", {DialogKind::UsbPlacement, DialogKind::PortCheck}},
        {"LN_MAIN_1.00.fw", "ACU", {DialogKind::UsbPlacement}},
        {"XSERIES_MAIN_1.00.fw", "ACU", {DialogKind::UsbPlacement}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleRig rig;
        rig.Select(FwFixture(c.name, c.prefix));
        std::vector<DialogKind> shown;
        for (const auto& m : rig.view.modals)
            shown.push_back(m.kind);
        EXPECT_EQ(shown, c.dialogs);
        // Only files that went through the placement question are checked for the automatic
        // connect; every case must show no box and no open failure.
        if (!c.dialogs.empty()) {
            // OK in the confirmation connects; the target answers, so the link ends up open.
            EXPECT_TRUE(rig.view.connect);
            EXPECT_TRUE(rig.device.IsOpen());
            EXPECT_TRUE(rig.view.TimerRunning(kProbeTimer));
            EXPECT_EQ(rig.view.modals.back().result, DialogResult::Ok);
        }
        EXPECT_TRUE(rig.prompt.shown.empty());
        EXPECT_TRUE(rig.view.portNotOpened.empty());
    }
}

TEST(ConsoleConnect, PortCheckForTypeThreeWakesTheStabiliserThroughThePcPort)
{
    ConsoleRig rig;
    rig.Select(FwFixture("CTR_L4_PCU_2.10.fw", "CTR"));

    // Placement question first, then the port check, both answered OK by the recording view.
    ASSERT_EQ(rig.view.modals.size(), 2u);
    const auto& placement = rig.view.modals[0];
    EXPECT_EQ(placement.title, "skymont-Confirm");
    EXPECT_THAT(placement.texts, ElementsAre("Is the USB cable connected to the PC port on the ACU?  "));
    EXPECT_EQ(placement.picture, PortPicture::PcPort);
    const auto& check = rig.view.modals[1];
    EXPECT_EQ(check.title, "skymont-Waiting,PC Port.");
    EXPECT_THAT(check.texts, ElementsAre(kPower137));
    EXPECT_EQ(check.result, DialogResult::Ok);

    // After the connect's own port select, the check reopens the link, selects the port again
    // and wakes target 2.
    const int first = FindWrite(rig, Bytes(kPcSelect));
    ASSERT_GE(first, 0);
    // The second port-select write belongs to the port check, after it reopened the link.
    const int second = FindWrite(rig, Bytes(kPcSelect), first + 1);
    ASSERT_GT(second, first);
    // A zero byte, then a single wake-up byte, follow the second select; the fake bootloader
    // answers any one-byte write whose low nibble is 0x0A with 0xAB.
    EXPECT_EQ(rig.device.writes[second + 1].bytes, std::vector<uint8_t>{0x00});
    EXPECT_EQ(rig.device.writes[second + 2].bytes, std::vector<uint8_t>{0x2A});
    // Every open is COM1 at the same rate: one for the connect, the others from the port check
    // reopening the link.
    EXPECT_THAT(rig.device.opens, ElementsAre("COM1@57600", "COM1@57600", "COM1@57600"));
    EXPECT_EQ(rig.C().m_bConnected, 1);
}

TEST(ConsoleConnect, PortCheckForTypeTwoIdentifiesTheStabiliserBootloader)
{
    ConsoleRig rig;
    rig.Select(FwFixture("CTR_J4_PCU_1.00.fw", "CTR"));
    ASSERT_EQ(rig.view.modals.size(), 2u);
    EXPECT_EQ(rig.view.modals[1].result, DialogResult::Ok);
    // Finds the second port select; if the first is missing, -1 + 1 starts the search at 0 and the
    // assert below fails.
    const int select = FindWrite(rig, Bytes(kPcSelect), FindWrite(rig, Bytes(kPcSelect)) + 1);
    ASSERT_GT(select, 0);
    // For type 2 the write after the zero is two bytes, whose low nibbles 0x0A and 0x0B the fake
    // bootloader treats as a bootloader identification.
    EXPECT_EQ(rig.device.writes[select + 2].bytes, (std::vector<uint8_t>{0x2A, 0x0B}));
}

TEST(ConsoleConnect, PortCheckOnDnPortKeepsDetectingWhileThePcPortAnswers)
{
    ConsoleRig rig;
    rig.view.portCheckTicks = 12;
    // A GYRO file with the ACU prefix is a DN-port target of type 3, as the identification tests
    // also expect.
    rig.Select(FwFixture("CTR_L4_GYRO_1.00.fw", "ACU"));

    ASSERT_EQ(rig.view.modals.size(), 2u);
    EXPECT_EQ(rig.view.modals[0].picture, PortPicture::DnPort);
    EXPECT_THAT(rig.view.modals[0].texts, ElementsAre("Is the USB cable connected to the DN port on the ACU?  "));
    const auto& check = rig.view.modals[1];
    EXPECT_EQ(check.title, "skymont-Waiting,DN Port.");
    // Both texts stay listed: the power instruction first, then the DN detection notice.
    EXPECT_THAT(check.texts, ElementsAre(kPower137, "DN port is not available. Detecting the DN port."));
    EXPECT_EQ(check.result, DialogResult::Cancel); // only the user ends it
    EXPECT_FALSE(rig.view.connect);
    EXPECT_FALSE(rig.device.IsOpen());
    EXPECT_FALSE(rig.view.TimerRunning(kProbeTimer));
    // The DN port-select command was sent during the check even though nothing ended it.
    EXPECT_NE(FindWrite(rig, Bytes(kDnSelect)), -1);
}

TEST(ConsoleConnect, PortCheckTicksDrivenOneByOne)
{
    ConsoleRig rig;
    std::vector<std::string> texts;
    // Replaces the view's automatic dialog handling: the script answers the placement question and
    // drives the check dialog's timers by hand, so the effect of each tick can be checked.
    rig.view.modalScript = [&](CModalDialog& dlg) {
        if (dlg.Kind() == DialogKind::UsbPlacement) {
            dlg.OnButton(DialogButton::Ok);
            return;
        }
        // The check starts on timer 3 every 2000 ms, and the console's probe timer is stopped
        // while it runs.
        EXPECT_EQ(dlg.Timers(), (std::map<int, int>{{3, 2000}}));
        EXPECT_FALSE(rig.view.TimerRunning(kProbeTimer));
        rig.device.presentPorts.clear(); // the adapter is unplugged
        // A tick with COM1 absent sets the not-available text and keeps the dialog open.
        dlg.OnTimer(3);
        texts.push_back(dlg.Text());
        EXPECT_FALSE(dlg.Ended());
        rig.device.presentPorts.insert("COM1");
        // Once COM1 is back, the next tick replaces timer 3 with timer 2 at 1000 ms, whose ticks
        // then decide when the dialog ends.
        dlg.OnTimer(3);
        EXPECT_EQ(dlg.Timers(), (std::map<int, int>{{2, 1000}}));
        rig.acu.silent = true;
        // A silent target leaves the dialog open; the first answered tick ends it with OK.
        dlg.OnTimer(2);
        EXPECT_FALSE(dlg.Ended());
        rig.acu.silent = false;
        dlg.OnTimer(2);
        EXPECT_TRUE(dlg.Ended());
    };
    rig.Select(FwFixture("CTR_L4_PCU_2.10.fw", "CTR"));
    EXPECT_THAT(texts, ElementsAre("PC COM1 port is not available. Please check the COM PORT or USB Connection."));
    ASSERT_EQ(rig.view.modals.size(), 2u);
    EXPECT_EQ(rig.view.modals[1].result, DialogResult::Ok);
    EXPECT_TRUE(rig.view.connect);
    EXPECT_TRUE(rig.view.TimerRunning(kProbeTimer));
}

TEST(ConsoleConnect, CancellingThePlacementClearsTheAntennaType)
{
    ConsoleRig rig;
    // The recording view answers the first placement question with Cancel.
    rig.view.placementAnswers.push_back(DialogButton::Cancel);
    rig.Select(FwFixture("CTR_L4_PCU_2.10.fw", "CTR"));
    EXPECT_THAT(rig.prompt.Texts(), ElementsAre(kString143));
    EXPECT_EQ(rig.view.title, "Skymont 6.80R[FILE]");
    // Both the type and the preselected type are reset to -1, and no port is opened.
    EXPECT_EQ(rig.C().m_nDdxAntennaType, -1);
    EXPECT_EQ(rig.C().m_nPreselectedType, -1);
    EXPECT_TRUE(rig.device.opens.empty());
    EXPECT_FALSE(rig.view.connect);
    EXPECT_EQ(rig.view.quits, 0);
    EXPECT_TRUE(rig.view.portNotOpened.empty()); // nothing was opened: the engineer said no
}

TEST(ConsolePortCheck, ModelTypes)
{
    // The expected mapping: the L names give 0, the J name 1, the Z name 2, and an unlisted name
    // 3.
    EXPECT_EQ(ANT_L::CCheckPortDlg::ModelTypeOf("L80"), 0);
    EXPECT_EQ(ANT_L::CCheckPortDlg::ModelTypeOf("L450"), 0);
    EXPECT_EQ(ANT_L::CCheckPortDlg::ModelTypeOf("J790XH"), 1);
    EXPECT_EQ(ANT_L::CCheckPortDlg::ModelTypeOf("Z60HD"), 2);
    EXPECT_EQ(ANT_L::CCheckPortDlg::ModelTypeOf("unknown"), 3);
}
