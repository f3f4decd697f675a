/*
 * Checks the console's state outside connecting: startup defaults, the value OnClose returns, how
 * file names and .fwx descriptors set antenna type, target port, config, target name, version and
 * title, and the antenna checks that refuse a file, show message 143 or 144, or end the program.
 * Each test builds a fresh ConsoleRig, selects fixtures through the TARGET FILE path, then reads
 * the console's members and the recording view.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "console/ConsoleTexts.h"
#include "support/FwxBuilder.h"
#include "ConsoleRig.h"

using testing::ElementsAre;

TEST(ConsoleStartup, ShowsFileTitleGreyLampsAndDisabledCommands)
{
    ConsoleRig rig;
    // The title's bracket shows FILE until a file is identified; afterwards it shows the
    // support-list entry for the type, such as [l] for type 3.
    EXPECT_EQ(rig.view.title, "Skymont 6.80R[FILE]");
    EXPECT_EQ(rig.view.deviceLamp, Lamp::Grey);
    EXPECT_EQ(rig.view.resultLamp, Lamp::Grey);
    EXPECT_FALSE(rig.view.uploadEnabled);
    EXPECT_FALSE(rig.view.executeEnabled);
    EXPECT_EQ(rig.view.comPort, 0);
    EXPECT_FALSE(rig.view.connect);
    EXPECT_TRUE(rig.view.timers.empty());
    EXPECT_TRUE(rig.prompt.shown.empty());
    EXPECT_TRUE(rig.device.opens.empty());
}

TEST(ConsoleClose, PersistsTheAntennaTypeAsA32BitValue)
{
    ConsoleRig fresh;
    // With no file chosen the type is -1, which as a 32-bit unsigned value is 0xFFFFFFFF.
    EXPECT_EQ(fresh.C().OnClose(), 0xFFFFFFFFu);

    ConsoleRig rig;
    rig.Select(FwFixture("CTR_L4_PCU_2.10.fw", "CTR"));
    // Type 3 of the CTR L4 file comes back unchanged.
    EXPECT_EQ(rig.C().OnClose(), 3u);
}

// One identification case: an optional earlier selection, the file to select with its class
// prefix, then the expected type, target port, config, target name, version text and title.
struct IdentifyCase {
    const char* previous; // selected first (with its class prefix), or null
    const char* previousPrefix;
    const char* name;
    const char* prefix;
    int type;
    // 0 for the PC port and 1 for the DN port, as in the GYRO case.
    int port;
    int config;
    const char* targetName;
    const char* version;
    const char* title;
};

TEST(ConsoleIdentification, FileNamesGiveTypePortConfigNameAndVersion)
{
    const IdentifyCase cases[] = {
        // The directory part goes, whichever separator it uses (on Windows a real sub-folder).
#ifdef _WIN32
        {nullptr, nullptr, "fw\\ACU_BP_J4_MAIN_1.25.fw", "ACU", 0, 0, 0, "ACU", "1.25", "Skymont 6.80R[u&uw&s]"},
#else
        {nullptr, nullptr, "E:\\fw\\ACU_BP_J4_MAIN_1.25.fw", "ACU", 0, 0, 0, "ACU", "1.25", "Skymont 6.80R[u&uw&s]"},
#endif
        {nullptr, nullptr, "CTR_L4_PCU_2.10.fw", "CTR", 3, 0, 1, "Antenna PCU", "2.10", "Skymont 6.80R[l]"},
        // Token found on the upper-cased name; "main_" is not "MAIN_", so PCU stays chosen.
        {"CTR_L4_PCU_2.10.fw", "CTR", "j790xh_main_1.00.fw", "CTR", 5, 0, 1, "Antenna PCU", "1.00",
         "Skymont 6.80R[x&l7]"},
        // PC config 4 is beyond type 5's four targets: wraps to config 0.
        {nullptr, nullptr, "XSERIES_USB_1.00.fw", "ACU", 5, 0, 0, "ACU Main", "1.00", "Skymont 6.80R[x&l7]"},
        // Types are tried in order: "LSERIES" (type 3) wins over "LN_" (type 4).
        {nullptr, nullptr, "LN_LSERIES_MAIN_1.00.fw", "ACU", 3, 0, 0, "ACU Main", "1.00", "Skymont 6.80R[l]"},
        {nullptr, nullptr, "CTR_R7_2.fw", "CTR", 0, 0, 1, "Controller", "2.00", "Skymont 6.80R[u&uw&s]"},
        {nullptr, nullptr, "MEDIATOR_PCU_1.50.fw", "ACU", 1, 0, 0, "Mediator", "1.50", "Skymont 6.80R[jMediator]"},
        // A DN Port processor for type 3.
        {nullptr, nullptr, "CTR_L4_GYRO_3.01.fw", "ACU", 3, 1, 0, "ACU Gyro", "3.01", "Skymont 6.80R[l]"},
        // After type 0, type 3 is accepted too.
        {"ACU_BP_J4_MAIN_1.25.fw", "ACU", "ACU_LP_MAIN_4.00.fw", "ACU", 3, 0, 0, "ACU Main", "4.00",
         "Skymont 6.80R[l]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleRig rig;
        if (c.previous)
            rig.Select(FwFixture(c.previous, c.previousPrefix, 9));
        const std::string path = FwFixture(c.name, c.prefix);
        rig.Select(path);

        CSkymontDlg& con = rig.C();
        EXPECT_EQ(con.m_nDdxAntennaType, c.type);
        EXPECT_EQ(con.m_nTargetPort, c.port);
        EXPECT_EQ(con.m_nConfig, c.config);
        EXPECT_EQ(con.m_nImageKind, 0);
        EXPECT_EQ(rig.view.targetName, c.targetName);
        EXPECT_EQ(rig.view.versionText, c.version);
        EXPECT_EQ(rig.view.title, c.title);
        EXPECT_TRUE(rig.view.firmwareIndicator);
        EXPECT_FALSE(rig.view.libIndicator);
        // Slots are indexed by image kind, port and config; a selected .fw fills kind 0 with the
        // 300-byte image FwFixture writes.
        EXPECT_EQ(con.m_slots.at(0, c.port, c.config).loader.imageLength, 300);
        EXPECT_EQ(con.m_slots.at(0, c.port, c.config).path, path);
        EXPECT_EQ(con.m_strLoadStatus, "");
        // The streamed text names the first prompt if one appeared.
        EXPECT_TRUE(rig.prompt.shown.empty()) << rig.prompt.shown.front().text;
        EXPECT_EQ(rig.view.quits, 0);
    }
}

TEST(ConsoleIdentification, VersionComesFromTheTextAfterTheLastUnderscore)
{
    // A number is read after the last underscore, or from the start when there is none, stopping
    // at the first character that cannot continue it: "1.25.fw" gives 1.25 and "YSERIES.fw" gives
    // 0.
    EXPECT_FLOAT_EQ(CSkymontDlg::VersionFromFileName("E:\\fw\\ACU_BP_J4_MAIN_1.25.fw"), 1.25f);
    EXPECT_FLOAT_EQ(CSkymontDlg::VersionFromFileName("X_2.fw"), 2.0f);
    EXPECT_FLOAT_EQ(CSkymontDlg::VersionFromFileName("/data/YSERIES.fw"), 0.0f);
    EXPECT_FLOAT_EQ(CSkymontDlg::VersionFromFileName("7.5YSERIES.fw"), 7.5f);
    // A leading letter, the word nan and hex notation all give 0.
    EXPECT_FLOAT_EQ(CSkymontDlg::VersionFromFileName("X_V1.0.fw"), 0.0f);
    EXPECT_FLOAT_EQ(CSkymontDlg::VersionFromFileName("X_nan.fw"), 0.0f);
    EXPECT_FLOAT_EQ(CSkymontDlg::VersionFromFileName("X_0x1F.fw"), 0.0f);
}

TEST(ConsoleIdentification, UpperCaseIlfIsNotALibraryAndOnlyTheFinalChecksRun)
{
    ConsoleRig rig;
    // The extension check is case-sensitive: .ILF is refused, though .ilf is among the accepted
    // kinds.
    rig.Select(fixture::WriteScratchFile("LIB.ILF", "anything"));
    // The user is told that nothing was loaded, then the final checks run.
    EXPECT_THAT(rig.prompt.Texts(),
                ElementsAre("The file LIB.ILF was not loaded: only .fw, ROM, .fwx, .fwp and .ilf files can be loaded.",
                            kString143));
    EXPECT_EQ(rig.C().m_nImageKind, 0);
    // Nothing was loaded: neither indicator is ticked.
    EXPECT_FALSE(rig.view.firmwareIndicator);
    EXPECT_FALSE(rig.view.libIndicator);
    // No dialog and no open, because no type was set.
    EXPECT_TRUE(rig.view.modals.empty());
    EXPECT_TRUE(rig.device.opens.empty());
}

TEST(ConsoleAntennaChecks, FwNameWithoutTokenShowsSupportListOnceAndConnectThenShows143)
{
    ConsoleRig rig;
    rig.Select(FwFixture("ACU_BP_J4_MAIN_1.25.fw", "ACU"));
    // A .fw name with no known token, chosen after a valid file: the support list is shown and the
    // type drops to -1 rather than keeping type 0.
    rig.Select(FwFixture("NOTHING_MAIN_1.00.fw", "ACU"));
    EXPECT_THAT(rig.prompt.Texts(), ElementsAre(kSupportList));
    EXPECT_EQ(rig.C().m_nDdxAntennaType, -1);
    EXPECT_EQ(rig.view.quits, 0);
    EXPECT_FALSE(rig.view.uploadEnabled);

    // With the type cleared, CONNECT shows 143 and unticks itself without opening a port.
    rig.ClickConnect();
    EXPECT_THAT(rig.prompt.Texts(), ElementsAre(kSupportList, kString143));
    EXPECT_TRUE(rig.device.opens.empty());
    EXPECT_FALSE(rig.view.connect);
    EXPECT_FALSE(rig.view.TimerRunning(kProbeTimer));
}

TEST(ConsoleAntennaChecks, ConnectBeforeAnyFileShows143AndOpensNothing)
{
    ConsoleRig rig;
    rig.ClickConnect();
    EXPECT_THAT(rig.prompt.Texts(), ElementsAre(kString143));
    EXPECT_TRUE(rig.device.opens.empty());
    EXPECT_FALSE(rig.view.connect);
}

TEST(ConsoleAntennaChecks, DescriptorOfUnknownFamilyAfterASettledTypeEndsTheProgram)
{
    ConsoleRig rig;
    rig.Select(FwFixture("ACU_BP_J4_MAIN_1.25.fw", "ACU"));
    FwxBuilder fwx;
    // A product prefix outside the known families.
    fwx.product = "Q_";
    rig.Select(fixture::WriteScratchFile("QSOMETHING_MAIN_1.00.fwx", fwx.Text()));

    // After type 0 was settled, the support list appears twice, then 144, and the program asks to
    // quit once.
    EXPECT_THAT(rig.prompt.Texts(), ElementsAre(kSupportList, kSupportList, kString144));
    EXPECT_EQ(rig.view.quits, 1);
    EXPECT_TRUE(rig.C().QuitRequested());
    EXPECT_EQ(rig.view.title, "Skymont 6.80R[FILE]");

    // The program is ending: no further command runs.
    rig.ClickConnect();
    // Once a quit is requested, the CONNECT handler adds no box and opens nothing.
    EXPECT_EQ(rig.prompt.shown.size(), 3u);
    EXPECT_TRUE(rig.device.opens.empty());
}

TEST(ConsoleAntennaChecks, DescriptorOfUnknownFamilyAsFirstFileDoesNotEndTheProgram)
{
    ConsoleRig rig;
    FwxBuilder fwx;
    fwx.product = "Q_";
    // The same descriptor as the first file gives the support list once and no quit, since no type
    // was settled before it.
    rig.Select(fixture::WriteScratchFile("QSOMETHING_1.00.fwx", fwx.Text()));
    EXPECT_THAT(rig.prompt.Texts(), ElementsAre(kSupportList));
    EXPECT_EQ(rig.view.quits, 0);
}

TEST(ConsoleFileSelection, DescriptorFillsBothImageKindsOfItsTarget)
{
    ConsoleRig rig;
    FwxBuilder fwx;
    // The X_ product gives type 5 and the POL_ target config 3 on the PC port; eepromErase is
    // carried into each slot's loader.
    fwx.product = "X_";
    fwx.target = "POL_";
    fwx.version = "0";
    fwx.eepromErase = 1;
    fwx.fwa.plain = Image(300, 3);
    fwx.fwx.plain = Image(512, 4);
    const std::string path = fixture::WriteScratchFile("XSERIES_POL_2.50.fwx", fwx.Text());
    rig.Select(path);

    CSkymontDlg& con = rig.C();
    EXPECT_EQ(con.m_nDdxAntennaType, 5);
    EXPECT_EQ(con.m_nTargetPort, 0);
    EXPECT_EQ(con.m_nConfig, 3);
    EXPECT_EQ(rig.view.targetName, "Antenna Pol");
    // Kind 0 holds the fwa image and kind 1 the fwx image, both under the same path, version and
    // erase flag.
    for (int kind = 0; kind < 2; ++kind) {
        const CFirmwareSlot& slot = con.m_slots.at(kind, 0, 3);
        const std::string expected = kind == 0 ? Image(300, 3) : Image(512, 4);
        EXPECT_EQ(slot.path, "XSERIES_POL_2.50.fwx");
        EXPECT_FLOAT_EQ(slot.version, 2.5f); // VERSION_ 0: taken from the file name
        EXPECT_EQ(slot.loader.eraseAfterWrite, 1);
        ASSERT_EQ(slot.loader.imageLength, static_cast<int>(expected.size()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot.loader.image.get()), expected.size()), expected);
        // Each loaded image is followed by a zero byte just past its length.
        EXPECT_EQ(slot.loader.image[expected.size()], 0);
    }
    EXPECT_EQ(rig.view.versionText, "2.50");
    ASSERT_EQ(rig.view.modals.size(), 1u); // type 5: the USB placement confirmation, no port check
    EXPECT_EQ(rig.view.modals[0].kind, DialogKind::UsbPlacement);
}

TEST(ConsoleFileSelection, DescriptorNamingADnProcessorForAFamilyWithoutOneEndsOnThePcPort)
{
    struct Case {
        const char* product;
        int type;
    };
    // Families whose GYRO target lands on port 0, config 0 instead of a DN port.
    const Case cases[] = {{"R7_", 0}, {"JN_", 1}, {"N_", 4}, {"X_", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        ConsoleRig rig;
        FwxBuilder fwx;
        fwx.product = c.product;
        fwx.target = "GYRO_";
        rig.Select(fixture::WriteScratchFile("PRODUCT_GYRO_1.00.fwx", fwx.Text()));

        CSkymontDlg& con = rig.C();
        EXPECT_EQ(con.m_nDdxAntennaType, c.type);
        EXPECT_EQ(con.m_nTargetPort, 0);
        EXPECT_EQ(con.m_nConfig, 0);
        EXPECT_EQ(con.m_slots.at(0, 0, 0).path, "PRODUCT_GYRO_1.00.fwx");
        EXPECT_EQ(con.m_slots.at(1, 0, 0).path, "PRODUCT_GYRO_1.00.fwx");
        // The DN slot stays empty, so nothing was loaded for port 1.
        EXPECT_EQ(con.m_slots.at(0, 1, 0).path, "");
        // 1.05 differs from the 1.00 in the file name, so here the version text is not taken from
        // the name.
        EXPECT_EQ(rig.view.versionText, "1.05");
        EXPECT_TRUE(rig.prompt.shown.empty()) << rig.prompt.shown.front().text;
    }
}

TEST(ConsoleFileSelection, DescriptorThatCannotBeOpenedIsReportedAndChangesNothing)
{
    ConsoleRig rig;
    // A path that does not exist on disk.
    const std::string path = fixture::MissingScratchFile("XSERIES_MAIN_1.00.fwx");
    rig.Select(path);
    // The failure box carries the full path, the type stays -1 and the title keeps FILE.
    EXPECT_THAT(rig.prompt.Texts(), ElementsAre("FILE loading FAIL!!!\r\nFILEPATH = " + path));
    EXPECT_EQ(rig.C().m_nDdxAntennaType, -1);
    EXPECT_EQ(rig.view.title, "Skymont 6.80R[FILE]");
}
