// A file that is refused or abandoned is always reported, and never leaves the file chosen before
// ready to upload: UPLOAD refuses until a selection runs to its end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "ConsoleRig.h"
#include "support/FwxBuilder.h"
#include "support/IlfBuilder.h"

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

const std::string kCaution = "This process will perform Uploading....\r\nAre you sure the program upgrading?";
const std::string kNothingToUpload =
    "No file is loaded: the last file selected was not loaded.\r\nSelect the file to upload with TARGET FILE.";
const std::string kNoFile = "no file loaded";
const std::string kR7Question = "This library version is for Vudadaror u&uw&s- series products. \r\nDo you want to continue?";

std::string R7Library(const std::string& name, int formatCode = 100)
{
    IlfBuilder b;
    b.GroupedHeader(formatCode, 250, 1, 1, 1).GroupedEntry("SAT01", 1).GroupHead("ABC").GroupItem(4);
    return b.Write(name);
}

std::string R7Descriptor(const std::string& name, const std::function<std::string(FwxBuilder&)>& make)
{
    FwxBuilder b;
    b.product = "R7_";
    b.target = "MAIN_";
    return fixture::WriteScratchFile(name, make(b));
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

bool AnyImageSent(const ConsoleRig& rig)
{
    for (const auto& w : rig.device.writes)
        if (w.bytes.size() == 260 || w.bytes.size() == 68)
            return true;
    return false;
}

} // namespace

TEST(ConsoleRefusal, EveryRefusedFileIsReportedAndLeavesNothingToUpload)
{
    const std::string beep = "<beep>";
    struct Case {
        const char* what;
        bool library;            // the earlier, accepted file is a library (else a firmware file)
        std::string file;        // the file chosen next
        std::vector<PromptAnswer> answers;
        std::vector<std::string> events; // what the user sees for it, in order
    };
    const std::string classFile = FwFixture("CTR_R7_2.00.fw", "ACU");
    const std::string romFile = fixture::WriteScratchFile("ACU_BP_J4_MAIN.rom", "0000000ZZZZ\n");
    const std::string hexFile =
        fixture::WriteScratchFile("ACU_BP_J4_MAIN_1.30.fw", "ACU0" + fixture::ScrambleFwText("0102zz"));
    const std::string emptyFile = fixture::WriteScratchFile("ACU_BP_J4_MAIN_2.12.fw", "");
    const std::string headerFile = fixture::WriteScratchFile("ACU_BP_J4_MAIN_2.13.fw", "ACU0");
    const std::string titleFile = R7Descriptor("R7_MAIN_1.00.fwx", [](FwxBuilder& b) {
        b.title = "FWX_";
        return b.Text();
    });
    const std::string targetFile = R7Descriptor("R7_MAIN_1.01.fwx", [](FwxBuilder& b) {
        return Replaced(b.Text(), "\"TARGET_\": \"MAIN_\"", "\"TARGET_\": 1");
    });
    const std::string checksumFile = R7Descriptor("R7_MAIN_1.02.fwx", [](FwxBuilder& b) {
        b.fwa.checksum = "0001";
        return b.Text();
    });
    const std::string packageFile = RefusedPackage();
    IlfBuilder broken;
    broken.GroupedHeader(100, 260, 1, 1, 1);
    const std::string brokenLibrary = broken.Write("R7_SERIES_BROKEN.ilf");
    const std::string textFile = fixture::WriteScratchFile("ACU_BP_J4_MAIN.txt", "notes");

    const Case cases[] = {
        {"refused class prefix", false, classFile, {}, {"The selected file is not the target file for CONTROLLER"}},
        {"broken ROM", false, romFile, {}, {"FILE CANNOT BE LOADED.\r\nWORD 1 OF THE FILE HAS NO HEX WORD AT CHARACTERS 8-11."}},
        {".fw text that is not hex", false, hexFile, {},
         {"FILE CANNOT BE LOADED.\r\nTHE FIRMWARE TEXT HAS A CHARACTER THAT IS NEITHER A HEX DIGIT NOR WHITE SPACE AT "
          "FILE OFFSET 8.\r\nFILEPATH = " + hexFile}},
        // Refused when chosen, before the placement question or the port check: no version 2.12 offered.
        {"empty .fw file", false, emptyFile, {},
         {"FILE CANNOT BE LOADED.\r\nTHE FILE HOLDS NO FIRMWARE IMAGE (IT IS EMPTY, OR ONLY ITS HEADER).\r\n"
          "FILEPATH = " + emptyFile}},
        {".fw file of only its header", false, headerFile, {},
         {"FILE CANNOT BE LOADED.\r\nTHE FILE HOLDS NO FIRMWARE IMAGE (IT IS EMPTY, OR ONLY ITS HEADER).\r\n"
          "FILEPATH = " + headerFile}},
        {"descriptor with a wrong title", false, titleFile, {},
         {"The file R7_MAIN_1.00.fwx cannot be used:\r\nit is not a descriptor file (TITLE_ is not \"fwx_\").\r\n"
          "Nothing was loaded from it."}},
        {"descriptor whose TARGET_ is a number", false, targetFile, {},
         {"The file R7_MAIN_1.01.fwx cannot be used:\r\nFW0_/TARGET_ is not text.\r\nNothing was loaded from it."}},
        {"descriptor whose FWA image does not match its checksum", true, checksumFile, {},
         {"The file R7_MAIN_1.02.fwx cannot be used:\r\nthe FWA image does not match its checksum.\r\n"
          "Nothing was loaded from it."}},
        {"refused package", false, packageFile, {}, {beep, "Can't Read File.\n Check File Version."}},
        {"broken library", false, brokenLibrary, {},
         {kR7Question, "The library file is incomplete.\nLine 9: a number was expected, but the file ends."}},
        {"library whose product question was cancelled", false, R7Library("R7_SERIES_LIB.ilf"),
         {PromptAnswer::Cancel}, {kR7Question}},
        {"file of no known kind", true, textFile, {},
         {"The file ACU_BP_J4_MAIN.txt was not loaded: only .fw, ROM, .fwx, .fwp and .ilf files can be loaded."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleRig rig;
        // An accepted file first: it is ready to upload.
        if (c.library)
            rig.Select(R7Library("R7_SERIES_GOOD.ilf"));
        else
            rig.Select(FwFixture("ACU_BP_J4_MAIN_1.25.fw", "ACU"));
        ASSERT_FALSE(rig.C().m_bSelectionRefused);
        ASSERT_NE(rig.view.uploadFile, kNoFile);
        rig.ClickConnect();
        rig.C().OnTimer(kProbeTimer);
        ASSERT_TRUE(rig.view.uploadEnabled);
        rig.prompt.events.clear();
        rig.prompt.shown.clear();

        for (PromptAnswer a : c.answers)
            rig.prompt.answers.push_back(a);
        rig.Select(c.file);

        EXPECT_THAT(rig.prompt.events, ElementsAreArray(c.events));
        EXPECT_FALSE(rig.view.uploadEnabled);
        EXPECT_EQ(rig.view.uploadFile, kNoFile);
        if (c.file.ends_with(".ilf")) {
            EXPECT_EQ(rig.view.versionText, "0.00");
        }

        // The target answers, but UPLOAD stays disabled and refuses when pressed.
        if (!rig.device.IsOpen())
            rig.device.Open("COM1", 57600, 1);
        rig.C().OnTimer(kProbeTimer);
        EXPECT_FALSE(rig.view.uploadEnabled);
        rig.prompt.shown.clear();
        rig.C().OnUpload();
        EXPECT_THAT(rig.prompt.Texts(), ElementsAre(kCaution, kNothingToUpload));
        EXPECT_FALSE(AnyImageSent(rig));
        EXPECT_TRUE(rig.view.uploadTexts.empty());
    }
}

// A descriptor whose TARGET_ is not text cannot say which processor it is for: nothing lands in the
// slots of the processor chosen before.
TEST(ConsoleRefusal, DescriptorWithoutATextTargetLeavesEverySlotAlone)
{
    ConsoleRig rig;
    rig.Select(FwFixture("CTR_R7_2.00.fw", "CTR")); // PC Port, config 1
    ASSERT_EQ(rig.C().m_nConfig, 1);
    const int length = rig.C().m_slots.at(0, 0, 1).loader.imageLength;
    rig.Select(R7Descriptor("R7_PCU_1.00.fwx", [](FwxBuilder& b) {
        return Replaced(b.Text(), "\"TARGET_\": \"MAIN_\"", "\"TARGET_\": {\"PCU_\": 1}");
    }));
    EXPECT_EQ(rig.C().m_slots.at(0, 0, 1).loader.imageLength, length);
    EXPECT_EQ(rig.C().m_slots.at(1, 0, 1).loader.imageLength, 0);
    EXPECT_EQ(rig.C().m_slots.at(0, 0, 1).path, FwFixture("CTR_R7_2.00.fw", "CTR"));
}

// The window always names the file UPLOAD would send; a slot an accepted selection leaves filled
// keeps working (a .fw after a .fwx of the same processor), and a refusal in between is forgotten
// once a selection is accepted.
TEST(ConsoleRefusal, WindowNamesTheFileUploadWouldSend)
{
    ConsoleRig rig;
    EXPECT_EQ(rig.view.uploadFile, kNoFile);
    rig.Select(R7Descriptor("R7_MAIN_1.05.fwx", [](FwxBuilder& b) { return b.Text(); }));
    EXPECT_EQ(rig.view.uploadFile, "R7_MAIN_1.05.fwx");

    rig.Select(FwFixture("ACU_BP_J4_MAIN_1.25.fw", "CTR")); // refused: a controller file for the ACU
    EXPECT_EQ(rig.view.uploadFile, kNoFile);

    rig.Select(FwFixture("ACU_BP_J4_MAIN_1.25.fw", "ACU", 3));
    EXPECT_EQ(rig.view.uploadFile, "ACU_BP_J4_MAIN_1.25.fw (old bootloader), R7_MAIN_1.05.fwx (new bootloader)");

    // A new bootloader takes the descriptor's FW/X image, which the .fw left in its slot.
    rig.device.Open("COM1", 57600, 1);
    rig.acu.generation = 1;
    rig.C().OnUpload();
    ASSERT_FALSE(rig.acu.blocks.empty());
    const auto& image = rig.C().m_slots.at(1, 0, 0).loader;
    EXPECT_EQ(std::string(rig.acu.blocks[0].begin() + 3, rig.acu.blocks[0].begin() + 259),
              std::string(reinterpret_cast<const char*>(image.image.get()), 256));
    EXPECT_THAT(rig.view.uploadTexts, ElementsAre("The program is uploading.....",
                                                  "The uploaded program is successfully written."));

    rig.Select(R7Library("R7_SERIES_LIB.ilf"));
    EXPECT_EQ(rig.view.uploadFile, "R7_SERIES_LIB.ilf");
}

namespace {

// An L4 descriptor for the PCU whose two images differ from every .fw fixture's.
std::string L4PcuDescriptor()
{
    FwxBuilder b;
    b.product = "L_";
    b.target = "PCU_";
    b.fwa.plain = Image(400, 41);
    b.fwx.plain = Image(600, 42);
    return fixture::WriteScratchFile("L4_PCU_3.00.fwx", b.Text());
}

// An L80 package with both images of the PCU.
std::string L4PcuPackage()
{
    PackageBuilder pkg;
    pkg.antenna = "L80";
    for (const char* kind : {"FWA", "FWX"}) {
        PackageBuilder::Entry entry;
        entry.plain = Image(500, kind[2] == 'A' ? 43 : 44);
        entry.row = 1;
        entry.kind = kind;
        pkg.entries.push_back(entry);
    }
    return fixture::WriteScratchFile("L80_240131.fwp", pkg.Bytes());
}

std::string DataOf(const std::vector<uint8_t>& packet) { return {packet.begin() + 3, packet.begin() + 259}; }

} // namespace

// A .fwx or package whose placement question is cancelled is abandoned whole: a .fw accepted next
// for the same processor fills only its own slot, and a new bootloader then gets nothing (the
// .fw is for the old one), never an image of the abandoned file.
TEST(ConsoleRefusal, AnAbandonedFileLeavesNoImageForANewBootloader)
{
    const struct {
        const char* what;
        std::string file;
    } cases[] = {
        {"descriptor", L4PcuDescriptor()},
        {"package", L4PcuPackage()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleRig rig;
        rig.view.placementAnswers.push_back(DialogButton::Cancel);
        rig.Select(c.file);
        ASSERT_EQ(rig.view.modals.size(), 1u) << testing::PrintToString(rig.prompt.Texts());
        ASSERT_EQ(rig.view.modals[0].kind, DialogKind::UsbPlacement);
        ASSERT_TRUE(rig.C().m_bSelectionRefused);
        EXPECT_EQ(rig.C().m_slots.at(1, 0, 1).loader.imageLength, 0);
        EXPECT_EQ(rig.C().m_slots.at(1, 0, 1).path, "");

        const std::string fw = FwFixture("CTR_L4_PCU_2.10.fw", "CTR", 7);
        rig.Select(fw); // placement OK, then the port check finds the PCU
        ASSERT_FALSE(rig.C().m_bSelectionRefused);
        ASSERT_EQ(rig.C().m_nConfig, 1);
        EXPECT_EQ(rig.view.uploadFile, "CTR_L4_PCU_2.10.fw");
        EXPECT_EQ(rig.view.versionText, "2.10");
        rig.C().OnTimer(kProbeTimer);
        ASSERT_TRUE(rig.view.uploadEnabled);

        rig.acu.generation = 1;
        rig.prompt.shown.clear();
        rig.C().OnUpload();
        EXPECT_EQ(rig.C().m_nImageKind, 1);
        EXPECT_TRUE(rig.acu.blocks.empty()) << "an image went to the new bootloader";
        EXPECT_EQ(rig.view.resultLamp, Lamp::Red);

        // The old bootloader gets the .fw's image.
        rig.acu.generation = 0;
        rig.C().OnUpload();
        ASSERT_FALSE(rig.acu.blocks.empty());
        EXPECT_EQ(DataOf(rig.acu.blocks[0]), Image(300, 7).substr(0, 256));
        EXPECT_EQ(rig.view.resultLamp, Lamp::Cyan);
    }
}

// A selection that loads into the slots and is then abandoned puts back every field of every slot:
// the image, its length, checksum and block count, the erase flag, the file, its digest and version.
// The abandoned descriptor differs from the accepted one in each of them.
TEST(ConsoleRefusal, AnAbandonedSelectionPutsEveryFieldOfTheSlotsBack)
{
    struct State {
        std::string path, file, sha256, imageText, image;
        float version = 0;
        int erase = 0, length = 0, blocks = 0;
        uint16_t checksum = 0;
    };
    auto states = [](CFirmwareSlots& slots) {
        std::vector<State> all;
        slots.ForEach([&all](CFirmwareSlot& slot) {
            const CLoader& l = slot.loader;
            all.push_back({slot.path, slot.file, slot.sha256, l.imageText,
                           std::string(reinterpret_cast<const char*>(l.image.get()), kImageCapacity), slot.version,
                           l.eraseAfterWrite, l.imageLength, l.blockCount, l.checksum});
        });
        return all;
    };
    auto descriptor = [](const char* name, const char* version, int erase, int seed) {
        FwxBuilder b;
        b.product = "L_";
        b.target = "PCU_";
        b.version = version;
        b.eepromErase = erase;
        b.fwa.plain = Image(400 + 300 * static_cast<size_t>(erase), seed);
        b.fwx.plain = Image(600 + 300 * static_cast<size_t>(erase), seed + 1);
        return fixture::WriteScratchFile(name, b.Text());
    };
    ConsoleRig rig;
    rig.Select(descriptor("L4_PCU_3.00.fwx", "3.000000", 0, 41));
    ASSERT_FALSE(rig.C().m_bSelectionRefused);
    const std::vector<State> before = states(rig.C().m_slots);

    rig.view.placementAnswers.push_back(DialogButton::Cancel);
    rig.Select(descriptor("L4_PCU_4.00.fwx", "4.000000", 1, 51));
    ASSERT_TRUE(rig.C().m_bSelectionRefused);
    const std::vector<State> after = states(rig.C().m_slots);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].path, before[i].path);
        EXPECT_EQ(after[i].file, before[i].file);
        EXPECT_EQ(after[i].sha256, before[i].sha256);
        EXPECT_EQ(after[i].version, before[i].version);
        EXPECT_EQ(after[i].erase, before[i].erase);
        EXPECT_EQ(after[i].imageText, before[i].imageText);
        EXPECT_EQ(after[i].length, before[i].length);
        EXPECT_EQ(after[i].blocks, before[i].blocks);
        EXPECT_EQ(after[i].checksum, before[i].checksum);
        EXPECT_TRUE(after[i].image == before[i].image);
    }
}

// A refused selection leaves what was loaded before as it was, but the window shows nothing as
// loaded: no target, no version, no firmware tick, UPLOAD and EXECUTE disabled also while the
// target answers. EXECUTE comes back with the next accepted file.
TEST(ConsoleRefusal, TheWindowShowsNothingLoadedAfterARefusal)
{
    ConsoleRig rig;
    const std::string good = FwFixture("ACU_BP_J4_MAIN_1.25.fw", "ACU", 2);
    rig.Select(good);
    rig.ClickConnect();
    rig.C().OnTimer(kProbeTimer);
    ASSERT_EQ(rig.view.targetName, "ACU");
    ASSERT_EQ(rig.view.versionText, "1.25");
    ASSERT_TRUE(rig.view.firmwareIndicator);
    ASSERT_TRUE(rig.view.executeEnabled);

    rig.Select(FwFixture("CTR_R7_2.00.fw", "ACU")); // refused: an ACU file for the controller
    EXPECT_EQ(rig.view.targetName, "");
    EXPECT_EQ(rig.view.versionText, "");
    EXPECT_FALSE(rig.view.firmwareIndicator);
    EXPECT_FALSE(rig.view.libIndicator);
    EXPECT_FALSE(rig.view.uploadEnabled);
    EXPECT_FALSE(rig.view.executeEnabled);
    rig.C().OnTimer(kProbeTimer);
    EXPECT_EQ(rig.view.deviceLamp, Lamp::Cyan);
    EXPECT_FALSE(rig.view.uploadEnabled);
    EXPECT_FALSE(rig.view.executeEnabled);
    // The slots still hold the earlier file, whole.
    EXPECT_EQ(rig.C().m_slots.at(0, 0, 0).path, good);
    EXPECT_EQ(rig.C().m_slots.at(0, 0, 0).loader.imageLength, 300);

    rig.Select(good);
    rig.C().OnTimer(kProbeTimer);
    EXPECT_EQ(rig.view.targetName, "ACU");
    EXPECT_TRUE(rig.view.firmwareIndicator);
    EXPECT_TRUE(rig.view.uploadEnabled);
    EXPECT_TRUE(rig.view.executeEnabled);
}
