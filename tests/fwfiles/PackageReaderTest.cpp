/*
 * Tests CGeneratePackageDlg::LoadPackage, which reads a package file written by PackageBuilder
 * into CFirmwareSlots, sets the antenna type from the file name and reports progress through a bar
 * and a label. SetUp first fills every slot with an earlier file's version and path and slot
 * (0,0,0) with an image, so a failed load can be checked to leave all of it as it was. Faults are
 * checked for their return code, a single Stop box whose text LastMessage keeps, and the bar back
 * at 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "fwfiles/PackageReader.h"
#include "upload/FirmwareSlots.h"
#include "image/Scramble.h"
#include "support/FwFileBuilder.h"
#include "support/PackageBuilder.h"
#include "support/Recorders.h"
#include "support/ScratchFolder.h"
#include "support/VirtualClock.h"

namespace {

// Keeps every text the reader sets, such as "1/3", and whether the label was last shown or hidden.
class RecordingLabel : public PackageLabel {
public:
    void SetText(const std::string& text) override { texts.push_back(text); }
    void Show(bool v) override { visible = v; }
    std::vector<std::string> texts;
    bool visible = false;
};

// A progress bar whose positions also go into the prompt's event list, so that the order of
// message boxes and bar updates shows.
class LoggedProgress : public RecordingProgress {
public:
    // Holds a reference, so the prompt must outlive the bar; the fixture declares prompt before
    // bar, so it is destroyed after it.
    explicit LoggedProgress(RecordingPrompt& log) : m_log(log) {}
    void SetPos(int position) override
    {
        RecordingProgress::SetPos(position);
        // Uses the same event list as beeps and boxes, so a test can check that the bar returns to
        // 0 after the box.
        m_log.events.push_back("<bar " + std::to_string(position) + ">");
    }

private:
    RecordingPrompt& m_log;
};

struct PackageRead : ::testing::Test {
    // Package files are written here; dir is read from folder after it is built, since members
    // initialize in declaration order.
    scratch::Folder folder{"skymont-fwp"};
    const std::string dir = folder.Path();
    CFirmwareSlots slots;
    // Starts at 1 so a load that must not touch the antenna type can be told from one that sets
    // it.
    int antennaType = 1;
    VirtualClock clock;
    RecordingPrompt prompt;
    LoggedProgress bar{prompt};
    RecordingLabel label;
    // The reader works on the fixture's slots and antennaType in place, as the later checks on
    // both show, with an Env whose pump does nothing.
    CGeneratePackageDlg reader{PackageOwner{slots, antennaType, &bar, &label, Env{&clock, &prompt, &NoEventPump()}}};
    const std::string previous = TestImage(300, 9);

    // Every slot gets version 7.5 and path earlier.fw, and slot (0,0,0) a 300-byte image with its
    // 16-bit byte sum.
    void SetUp() override
    {
        // What an earlier file left in the slots.
        slots.ForEach([](CFirmwareSlot& s) {
            s.version = 7.5f;
            s.path = "earlier.fw";
        });
        slots.at(0, 0, 0).loader.SetImage(previous, ByteSum16(previous), 0);
    }

    // Checks the state SetUp left: versions, paths, the 300-byte image in (0,0,0), an empty
    // (1,0,0), antenna type 1 and a hidden label.
    void ExpectSlotsUntouched(const std::string& what)
    {
        SCOPED_TRACE(what);
        slots.ForEach([](CFirmwareSlot& s) {
            EXPECT_EQ(s.version, 7.5f);
            EXPECT_EQ(s.path, "earlier.fw");
        });
        const CLoader& l = slots.at(0, 0, 0).loader;
        // The length is asserted first so memcmp never reads past a shorter image.
        ASSERT_EQ(l.imageLength, 300);
        EXPECT_EQ(std::memcmp(l.image.get(), previous.data(), previous.size()), 0);
        EXPECT_EQ(slots.at(1, 0, 0).loader.imageLength, 0);
        EXPECT_EQ(antennaType, 1);
        EXPECT_FALSE(label.visible);
    }

    // Copies imageLength bytes of the loader's buffer into a string to compare with the expected
    // image.
    static std::string ImageOf(const CLoader& l) { return std::string(reinterpret_cast<const char*>(l.image.get()), l.imageLength); }
};

// version100 is the version times 100, e.g. 105 for 1.05.
PackageBuilder::Entry Entry(size_t length, int seed, const char* port, int row, const char* kind, int version100)
{
    PackageBuilder::Entry e;
    e.plain = TestImage(length, seed);
    e.port = port;
    e.row = row;
    e.kind = kind;
    e.version100 = version100;
    return e;
}

} // namespace

TEST_F(PackageRead, LoadsEveryImageWithItsVersionAndTheAntennaType)
{
    PackageBuilder p;
    p.entries = {Entry(8000, 1, "PC", 0, "FWA", 105), Entry(1000, 2, "PC", 0, "FWX", 200),
                 Entry(256, 3, "DN", 4, "FWA", 7)};
    const std::string path = p.WriteTo(dir, "L80_240131.fwp");
    EXPECT_EQ(reader.LoadPackage(path), 0);
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_TRUE(reader.LastMessage().empty());

    const struct {
        int kind, port, row;
        const PackageBuilder::Entry& entry;
    } loaded[] = {{0, 0, 0, p.entries[0]}, {1, 0, 0, p.entries[1]}, {0, 1, 4, p.entries[2]}};
    for (const auto& l : loaded) {
        const CFirmwareSlot& s = slots.at(l.kind, l.port, l.row);
        EXPECT_EQ(ImageOf(s.loader), l.entry.plain);
        EXPECT_EQ(s.loader.checksum, ByteSum16(l.entry.plain));
        EXPECT_EQ(s.path, "L80_240131.fwp"); // the console shows it as the file UPLOAD sends
    }
    // The FWX entry sets the version of both image kinds of its processor, after the FWA entry.
    EXPECT_FLOAT_EQ(slots.at(0, 0, 0).version, 2.00f);
    EXPECT_FLOAT_EQ(slots.at(1, 0, 0).version, 2.00f);
    // 7 over 100 gives 0.07.
    EXPECT_FLOAT_EQ(slots.at(0, 1, 4).version, 0.07f);
    EXPECT_EQ(slots.at(1, 1, 4).version, 0.0f); // every other version is cleared
    EXPECT_EQ(slots.at(0, 0, 1).version, 0.0f);
    // Clearing the versions leaves the path of a slot no entry loaded.
    EXPECT_EQ(slots.at(0, 0, 1).path, "earlier.fw");
    // The text before the last underscore of L80_240131.fwp is L80, which gives 3 (see the name
    // test below).
    EXPECT_EQ(antennaType, 3);
    // One label text per entry, i of n, and the label is hidden again at the end.
    EXPECT_EQ(label.texts, (std::vector<std::string>{"1/3", "2/3", "3/3"}));
    EXPECT_FALSE(label.visible);
    EXPECT_EQ(bar.positions.back(), 0);
}

// An entry may fill the image buffer: one of 131072 bytes loads whole, with its checksum.
TEST_F(PackageRead, AnEntryOfTheImageBuffersFullSizeLoadsWhole)
{
    PackageBuilder p;
    p.entries = {Entry(131072, 5, "PC", 0, "FWA", 100)};
    // 131072 bytes is the largest image taken; 0x20001 is refused in the fault test below.
    EXPECT_EQ(reader.LoadPackage(p.WriteTo(dir, "L80_240131.fwp")), 0);
    EXPECT_EQ(reader.LastMessage(), "");
    const CLoader& loaded = slots.at(0, 0, 0).loader;
    EXPECT_EQ(ImageOf(loaded), p.entries[0].plain);
    EXPECT_EQ(loaded.checksum, ByteSum16(p.entries[0].plain));
}

TEST_F(PackageRead, VersionIsTheStoredIntegerOverOneHundred)
{
    PackageBuilder p;
    p.structure = 130;
    p.entries = {Entry(10, 1, "DN", 2, "FWA", 105)};
    EXPECT_EQ(reader.LoadPackage(p.WriteTo(dir, "x.fwp")), 0);
    // Stored 105 gives 1.05 in slot (0,1,2); structure 130 is taken here, whereas 125 is refused
    // below.
    EXPECT_FLOAT_EQ(slots.at(0, 1, 2).version, 1.05f);
    EXPECT_EQ(antennaType, 1); // no "_" in the name: the type stays
}

TEST_F(PackageRead, EntriesWithoutAnImageSlotAreSkipped)
{
    PackageBuilder p;
    // FW, ROM and FWP are kinds the reader knows but has no slot for, so they are skipped without
    // error, unlike an unknown kind such as "fwa", which fails the load.
    p.entries = {Entry(500, 1, "PC", 1, "FW", 100), Entry(500, 2, "PC", 2, "ROM", 100),
                 Entry(500, 3, "DN", 0, "FWP", 100), Entry(600, 4, "PC", 1, "FWA", 300)};
    EXPECT_EQ(reader.LoadPackage(p.WriteTo(dir, "pk.fwp")), 0);
    EXPECT_EQ(ImageOf(slots.at(0, 0, 1).loader), p.entries[3].plain);
    EXPECT_FLOAT_EQ(slots.at(0, 0, 1).version, 3.0f);
    // The skipped entries leave their rows' images empty.
    EXPECT_EQ(slots.at(0, 0, 2).loader.imageLength, 0);
    EXPECT_EQ(slots.at(0, 1, 0).loader.imageLength, 0);
    EXPECT_EQ(slots.at(1, 1, 0).loader.imageLength, 0);
}

TEST(PackageName, AntennaTypeFromTheTextBeforeTheLastUnderscore)
{
    const struct {
        std::string path;
        int type;
    } cases[] = {
        {"/home/me/L80_240131.fwp", 3},   {"C:\\pk\\L60_1.fwp", 5},   {"/a_b/L80.fwp", -1},
        {"dir\\sub/u9P_2024.fwp", 0},     {"/pk/u9P_x_2024.fwp", -1},    {"/pk/l80_1.fwp", -1},       {"Z60HD_1.fwp", 2},
        {"/pk\\x/LN_1.fwp", 4},           {"/pk/_1.fwp", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CGeneratePackageDlg::AntennaTypeOfPackageName(c.path), c.type) << c.path;
}

// An unsupported structure returns -2 and, unlike the faults below, beeps before its box.
TEST_F(PackageRead, UnsupportedStructureBeepsAndShowsTheVersionError)
{
    PackageBuilder p;
    p.structure = 125;
    p.entries = {Entry(100, 1, "PC", 0, "FWA", 100)};
    EXPECT_EQ(reader.LoadPackage(p.WriteTo(dir, "L80_1.fwp")), -2);
    // Beep, box, then the bar back at 0 on the way out.
    EXPECT_EQ(prompt.events,
              (std::vector<std::string>{"<beep>", "Can't Read File.\n Check File Version.", "<bar 0>"}));
    EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Stop);
    EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::Ok);
    EXPECT_EQ(reader.LastMessage(), "Can't Read File.\n Check File Version.");
    ExpectSlotsUntouched("structure 125");
}

TEST_F(PackageRead, AnyFaultLeavesEverySlotAsItWasAndIsReported)
{
    struct Case {
        const char* name;
        std::function<void(PackageBuilder&)> spoil;
        int result;
        const char* says; // part of the message that names what was wrong
    };
    // Codes by fault: -1 unknown kind, -2 unreadable line, port, entry count or too many entries,
    // -3 row out of range, -4 size or missing data, -6 closing mark or checksum.
    const Case cases[] = {
        {"unknown port", [](PackageBuilder& p) { p.entries[1].port = "XY"; }, -2, "entry 2 of 2: unknown port \"XY\""},
        {"row out of range", [](PackageBuilder& p) { p.entries[1].row = 5; }, -3, "entry 2 of 2: row 5"},
        {"unknown kind", [](PackageBuilder& p) { p.entries[0].kind = "fwa"; }, -1, "entry 1 of 2: unknown kind \"fwa\""},
        {"unreadable line", [](PackageBuilder& p) { p.entries[1].lineText = "1 zz 10 PC 0 FWA 1"; }, -2,
         "entry 2 of 2: the entry line"},
        // A word is taken 749 characters at a time: the rest of the port word stands where the row should be.
        {"overlong port word", [](PackageBuilder& p) { p.entries[0].port = std::string(800, 'P'); }, -2,
         "entry 1 of 2: the entry line cannot be read"},
        {"image larger than the buffer", [](PackageBuilder& p) { p.entries[0].size = 0x20001; }, -4,
         "entry 1 of 2: an image of 131073 bytes"},
        {"file ends before the data", [](PackageBuilder& p) { p.writeData = false; }, -4,
         "entry 1 of 2: the file ends before"},
        {"last data section short", [](PackageBuilder& p) { p.entries[1].dataBytes = 999; }, -4,
         "entry 2 of 2: the data section ends after 999 of 1000 bytes"},
        {"data not closed", [](PackageBuilder& p) { p.entries[0].closing = '{'; }, -6, "entry 1 of 2: the data section is not closed"},
        {"checksum beyond 16 bits", [](PackageBuilder& p) { p.entries[1].checksum = 0x10000; }, -6,
         "entry 2 of 2: checksum 65536 is not a 16-bit value"},
        {"checksum mismatch", [](PackageBuilder& p) { p.entries[1].checksum = 0x1234; }, -6,
         "entry 2 of 2: checksum mismatch (the entry gives 1234"},
        {"more than ten entries",
         [](PackageBuilder& p) {
             // Nine more entries make 11, one over the limit of 10.
             for (int i = 0; i < 9; ++i)
                 p.entries.push_back(Entry(10, i, "PC", 1, "FWA", 100));
         },
         -2, "it lists 11 entries; at most 10"},
        {"entry count unreadable", [](PackageBuilder& p) { p.count = -1; }, -2, "the number of entries"},
    };
    for (const Case& c : cases) {
        PackageBuilder p;
        // Each case spoils this two-entry package; since the first entry fills (0,0,0), a fault in
        // the second shows the first entry's image is not kept either.
        p.entries = {Entry(2000, 1, "PC", 0, "FWA", 150), Entry(1000, 2, "PC", 0, "FWX", 150)};
        c.spoil(p);
        // The fixture's prompt is shared across cases, so its boxes are cleared; the bar is not,
        // and only its last position is checked.
        prompt.shown.clear();
        const std::string path = p.WriteTo(dir, "L80_240131.fwp");
        // The one box must be a Stop box whose text is LastMessage, naming the path and the fault,
        // with no beep.
        EXPECT_EQ(reader.LoadPackage(path), c.result) << c.name;
        ASSERT_EQ(prompt.shown.size(), 1u) << c.name;
        EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Stop);
        EXPECT_EQ(prompt.shown[0].text, reader.LastMessage());
        EXPECT_NE(reader.LastMessage().find(path), std::string::npos) << c.name;
        EXPECT_NE(reader.LastMessage().find(c.says), std::string::npos) << c.name << ": " << reader.LastMessage();
        EXPECT_EQ(prompt.beeps, 0);
        EXPECT_EQ(bar.positions.back(), 0);
        ExpectSlotsUntouched(c.name);
    }
}

TEST_F(PackageRead, MissingFileIsReported)
{
    const std::string path = dir + "/none_1.fwp";
    // A file that cannot be opened returns -4095, shows one box naming the path and never touches
    // the bar.
    EXPECT_EQ(reader.LoadPackage(path), -4095);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_NE(prompt.shown[0].text.find(path), std::string::npos);
    EXPECT_TRUE(bar.positions.empty()); // a file that cannot be opened leaves the bar alone
    ExpectSlotsUntouched("missing file");
}

TEST_F(PackageRead, OverlongHeaderWordIsReadInPiecesAndRefused)
{
    PackageBuilder p;
    // A 2000-character antenna word is read in pieces and refused with the same beep and version
    // box as an unsupported structure.
    p.antenna = std::string(2000, 'L');
    p.entries = {Entry(100, 1, "PC", 0, "FWA", 100)};
    EXPECT_EQ(reader.LoadPackage(p.WriteTo(dir, "L80_1.fwp")), -2);
    EXPECT_EQ(prompt.events,
              (std::vector<std::string>{"<beep>", "Can't Read File.\n Check File Version.", "<bar 0>"}));
    ExpectSlotsUntouched("overlong header word");
}

// Only a regular file no larger than any package is read: a FIFO and an oversized file are refused
// before a byte is read, and every slot stays as it was.
TEST_F(PackageRead, FifoAndOversizedFileAreRefusedWithoutReading)
{
    const std::string fifo = fixture::ScratchFifo("pipe_1.fwp");
    ASSERT_FALSE(fifo.empty());
    // 2u << 20 is 2097152 bytes, the largest package the message allows; the file is one byte
    // over.
    const uint64_t limit = 2u << 20;
    const std::string huge = fixture::SparseScratchFile("L80_huge.fwp", limit + 1);
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {fifo, "Can't open the package file " + fifo + ": it is not a regular file."},
        {huge, "Package file " + huge + ": it is larger than any package file (" + std::to_string(limit + 1)
                   + " bytes, at most " + std::to_string(limit) + ")."},
    };
    for (const auto& c : cases) {
        prompt.shown.clear();
        // Each is refused with one box worded for its reason, and the antenna type and slots stay
        // as SetUp left them.
        EXPECT_NE(reader.LoadPackage(c.path), 0) << c.path;
        EXPECT_EQ(prompt.Texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(antennaType, 1);
        ExpectSlotsUntouched(c.path.c_str());
    }
}
