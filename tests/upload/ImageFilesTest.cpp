/*
 * Tests how LoadFirmwareFile reads .fw firmware text and ROM word files into the loader's image
 * buffer, checksum, block count and erase flag, and how it refuses bad input. Each refusal test
 * starts from a LoadedRig that already holds a 1000-byte image, so a refusal visibly clears it:
 * imageText becomes "ERROR", imageLength and checksum become 0, and exactly one prompt is
 * recorded. Input files are written to scratch paths by the fixture helpers, and the recorded
 * prompts and progress positions show what the user would have seen.
 */
#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

#include "UploadRig.h"
#include "support/FwFileBuilder.h"

// Loading images from .fw firmware files and ROM text files.
namespace {

// Copies imageLength bytes out of the loader's buffer so that a failed comparison prints the
// actual bytes, not a pointer.
std::string ImageOf(const CLoader& loader)
{
    return std::string(reinterpret_cast<const char*>(loader.image.get()), loader.imageLength);
}

// A rig whose loader already holds an image, so that a refused load shows it left nothing behind.
struct LoadedRig : UploadRig {
    // The progress recorder is attached before the first load, so every later LoadFirmwareFile
    // call reports its range and positions to rig.progress.
    LoadedRig()
    {
        loader.progressControl = &progress;
        Load(PatternImage(1000));
    }
    // These three checks are what every refusal in this file must leave behind, whatever the
    // reason for refusing.
    void ExpectRefused()
    {
        EXPECT_EQ(loader.imageText, "ERROR");
        EXPECT_EQ(loader.imageLength, 0);
        EXPECT_EQ(loader.checksum, 0);
    }
};

} // namespace

TEST(FwFile, LoadsImageChecksumAndEraseFlag)
{
    struct Case {
        const char* prefix;
        char eraseFlag;
        int isController;
        int port;
        bool upperCase;
        size_t length;
        int erase;
    };
    const Case cases[] = {
        {"CTR", '1', 1, 0, true, 3000, 1},
        {"ACU", '0', 0, 0, false, 300, 0},
        {"ACU", '1', 0, 1, true, 1, 1},  // an ACU file on the DN Port
        {"ACU", '1', 1, 1, true, 10, 1}, // the DN Port refuses only CTR files
        {"XYZ", 'x', 1, 0, true, 10, 0}, // unknown classes pass
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + c.eraseFlag);
        LoadedRig rig;
        // The erase flag is preset to the opposite of the expected value, so the check below can
        // only pass if the file's flag character set it; for example, the 'x' case starts at 1 and
        // must end at 0.
        rig.loader.eraseAfterWrite = 1 - c.erase;
        const std::string plain = PatternImage(c.length);
        const std::string path =
            fixture::WriteScratchFile("image.fw", fixture::FwFile(c.prefix, c.eraseFlag, plain, c.upperCase));

        EXPECT_EQ(rig.loader.LoadFirmwareFile(path, c.isController, c.port), "");

        EXPECT_EQ(ImageOf(rig.loader), plain);
        EXPECT_EQ(rig.loader.checksum, ByteSum16(plain));
        EXPECT_EQ(rig.loader.eraseAfterWrite, c.erase);
        // The block count is length / 256 + 1. For example, 3000 bytes give 11 + 1 = 12 blocks and
        // 300 bytes give 2, so a length that is an exact multiple of 256 still gets one more block
        // of fill.
        EXPECT_EQ(rig.loader.blockCount, static_cast<int>(c.length / 256 + 1));
        EXPECT_TRUE(rig.prompt.shown.empty());
        // The progress bar spans the file body (two characters per byte) and ends at 0.
        EXPECT_EQ(rig.progress.ranges.back(), std::make_pair(0, static_cast<int>(2 * c.length)));
        // At least three positions are needed: the first is 0, the second to last is 2 * length
        // (the whole file body), and the last resets to 0.
        ASSERT_GE(rig.progress.positions.size(), 3u);
        EXPECT_EQ(rig.progress.positions.front(), 0);
        EXPECT_EQ(rig.progress.positions[rig.progress.positions.size() - 2], static_cast<int>(2 * c.length));
        EXPECT_EQ(rig.progress.positions.back(), 0);
        EXPECT_TRUE(rig.progress.visible);
    }
}

// The text reads as "ab", "12", " 1", "\r\n", "5 " and "C", which gives 0xAB, 0x12, 0x01, 0x00,
// 0x05 and 0x0C. The checksum below leaves out the zero byte because it adds nothing.
TEST(FwFile, OddDigitAndWhiteSpacePairsAreReadAsBefore)
{
    LoadedRig rig;
    // A pair with white space reads as the digit it holds, a pair of white space as 0; an odd last
    // digit is a byte by itself.
    const std::string path = fixture::WriteScratchFile("odd.fw", "ACU0" + fixture::ScrambleFwText("ab12 1\r\n5 C"));
    EXPECT_EQ(rig.loader.LoadFirmwareFile(path, 0, 0), "");
    EXPECT_EQ(ImageOf(rig.loader), std::string("\xAB\x12\x01\x00\x05\x0C", 6));
    EXPECT_EQ(rig.loader.checksum, 0xAB + 0x12 + 0x01 + 0x05 + 0x0C);
    EXPECT_TRUE(rig.prompt.shown.empty());
}

// A damaged or random file used to load with every unreadable pair as a 0x00 byte. Now the first
// character that is neither a hex digit nor white space refuses the file, with its offset in it.
TEST(FwFile, CharacterThatIsNoHexDigitNorWhiteSpaceIsRefusedWithItsOffset)
{
    // The offset is 4 plus the index of the first bad character in the text. For example, 'z' at
    // index 4 of "ab12zzC" gives 8, 'x' in "0x12" gives 5, and the NUL at index 2 gives 6.
    const struct {
        std::string text;
        size_t offset; // in the file, after the 4-byte header
    } cases[] = {{"ab12zzC", 8}, {"G0", 4}, {"00-1", 6}, {"0x12", 5}, {std::string("12\0" "4", 4), 6}, {"+1", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LoadedRig rig;
        const std::string path = fixture::WriteScratchFile("bad.fw", "ACU0" + fixture::ScrambleFwText(c.text));

        EXPECT_EQ(rig.loader.LoadFirmwareFile(path, 0, 0), "ERROR");

        rig.ExpectRefused();
        ASSERT_EQ(rig.prompt.shown.size(), 1u);
        EXPECT_EQ(rig.prompt.shown[0].text, "FILE CANNOT BE LOADED.\r\nTHE FIRMWARE TEXT HAS A CHARACTER THAT IS NEITHER "
                                            "A HEX DIGIT NOR WHITE SPACE AT FILE OFFSET "
                                                + std::to_string(c.offset) + ".\r\nFILEPATH = " + path);
        EXPECT_EQ(rig.prompt.shown[0].title, "ERROR");
        EXPECT_EQ(rig.prompt.shown[0].icon, PromptIcon::Stop);
    }
}

// Only a regular file is read, and only when no larger than any file of its kind: a FIFO nobody
// writes to, a directory and an oversized file are refused before anything is read.
TEST(FirmwareFile, OnlyRegularFilesNoLargerThanAnyOfTheirKindAreRead)
{
    // The test stops here unless both FIFOs could be created, because the FIFO cases would be
    // meaningless without them.
    const std::string fifoFw = fixture::ScratchFifo("pipe.fw");
    const std::string fifoRom = fixture::ScratchFifo("pipe.rom");
    ASSERT_FALSE(fifoFw.empty());
    ASSERT_FALSE(fifoRom.empty());
    const std::string folder = fixture::MissingScratchFile("folder.fw");
    std::filesystem::create_directory(folder);
    // The oversized files are sparse and exactly one byte past each limit, so only a size check
    // made before reading can refuse them. The .fw limit is the 4-byte header plus two characters
    // for every byte of a full buffer.
    const uint64_t romLimit = 65534ull * 64;
    const std::string hugeFw = fixture::SparseScratchFile("huge.fw", 4 + 2ull * kImageCapacity + 1);
    const std::string hugeRom = fixture::SparseScratchFile("huge.rom", romLimit + 1);
    const std::string notRegular = "FILE CANNOT BE LOADED.\r\nTHE PATH DOES NOT NAME A REGULAR FILE.\r\nFILEPATH = ";
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {fifoFw, notRegular + fifoFw},
        {folder, notRegular + folder},
        {fifoRom, notRegular + fifoRom},
        {hugeFw, "FILE CANNOT BE LOADED.\r\nTHE FIRMWARE IMAGE IS LARGER THAN 131072 BYTES.\r\nFILEPATH = " + hugeFw},
        {hugeRom, "FILE CANNOT BE LOADED.\r\nTHE FILE IS LARGER THAN ANY ROM FILE (" + std::to_string(romLimit + 1)
                      + " BYTES, AT MOST " + std::to_string(romLimit) + ").\r\nFILEPATH = " + hugeRom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        LoadedRig rig;
        EXPECT_EQ(rig.loader.LoadFirmwareFile(c.path, 0, 0), "ERROR");
        rig.ExpectRefused();
        EXPECT_EQ(rig.prompt.Texts(), std::vector<std::string>{c.message});
    }
}

// On port 1, a CTR file is refused with the ACU message even when isController is 1, which matches
// the DN Port case in the first table.
TEST(FwFile, WrongClassPrefixIsRefused)
{
    struct Case {
        const char* prefix;
        int isController;
        int port;
        const char* text;
    };
    const Case cases[] = {
        {"ACU", 1, 0, "The selected file is not the target file for CONTROLLER"},
        {"CTR", 0, 0, "The selected file is not the target file for ACU"},
        {"CTR", 0, 1, "The selected file is not the target file for ACU"},
        {"CTR", 1, 1, "The selected file is not the target file for ACU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LoadedRig rig;
        const std::string path = fixture::WriteScratchFile("class.fw", fixture::FwFile(c.prefix, '1', PatternImage(20)));

        EXPECT_EQ(rig.loader.LoadFirmwareFile(path, c.isController, c.port), "ERROR");

        rig.ExpectRefused();
        ASSERT_EQ(rig.prompt.shown.size(), 1u);
        EXPECT_EQ(rig.prompt.shown[0].text, c.text);
        EXPECT_EQ(rig.prompt.shown[0].title, "ERROR");
        EXPECT_EQ(rig.prompt.shown[0].icon, PromptIcon::Stop);
        EXPECT_EQ(rig.prompt.shown[0].buttons, PromptButtons::Ok);
    }
}

// The upper-case ".FW" ending still takes the .fw path, and its missing-file message differs from
// the ROM one tested below.
TEST(FwFile, MissingFileIsRefused)
{
    LoadedRig rig;
    const std::string path = fixture::MissingScratchFile("missing.FW");
    EXPECT_EQ(rig.loader.LoadFirmwareFile(path, 0, 0), "ERROR");
    rig.ExpectRefused();
    EXPECT_EQ(rig.prompt.Texts(), std::vector<std::string>{"FILE loading FAIL!!!\r\nFILEPATH = " + path});
    EXPECT_EQ(rig.prompt.shown[0].buttons, PromptButtons::Ok);
}

#ifdef _WIN32
// A .fw file is opened without sharing: while another program has it open, it is not read. A ROM
// file is read all the same.
TEST(FwFile, FileOpenInAnotherProgramIsRefusedOnWindows)
{
    // The other handle grants read, write and delete sharing and the load is still refused. After
    // that handle closes, a fresh rig reads the same file, which shows the refusal came only from
    // the open handle.
    const std::string fw = fixture::WriteScratchFile("ACU_BP_J4_MAIN_1.25.fw", fixture::FwFile("ACU", '0', "\x01\x02"));
    const HANDLE other = ::CreateFileA(fw.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    LoadedRig rig;
    EXPECT_EQ(rig.loader.LoadFirmwareFile(fw, 0, 0), "ERROR");
    rig.ExpectRefused();
    ::CloseHandle(other);

    UploadRig again;
    EXPECT_EQ(again.loader.LoadFirmwareFile(fw, 0, 0), "");
    EXPECT_EQ(again.loader.imageLength, 2);
}
#endif

// 2 * kImageCapacity + 1 digits are one digit more than a full buffer's text, and an odd last
// digit becomes a byte of its own, so this file is kImageCapacity + 1 bytes long.
TEST(FwFile, ImageLargerThanTheBufferIsRefused)
{
    {
        LoadedRig rig;
        const std::string path = fixture::WriteScratchFile(
            "big.fw", "CTR1" + fixture::ScrambleFwText(std::string(2 * kImageCapacity + 1, 'A')));
        EXPECT_EQ(rig.loader.LoadFirmwareFile(path, 1, 0), "ERROR");
        rig.ExpectRefused();
        ASSERT_EQ(rig.prompt.shown.size(), 1u);
        EXPECT_EQ(rig.prompt.shown[0].text,
                  "FILE CANNOT BE LOADED.\r\nTHE FIRMWARE IMAGE IS LARGER THAN 131072 BYTES.\r\nFILEPATH = " + path);
        EXPECT_EQ(rig.prompt.shown[0].title, "ERROR");
        EXPECT_EQ(rig.prompt.shown[0].icon, PromptIcon::Stop);
    }
    {
        LoadedRig rig; // a full buffer still fits
        const std::string path =
            fixture::WriteScratchFile("full.fw", fixture::FwFile("CTR", '0', PatternImage(kImageCapacity)));
        EXPECT_EQ(rig.loader.LoadFirmwareFile(path, 1, 0), "");
        EXPECT_EQ(rig.loader.imageLength, kImageCapacity);
        EXPECT_EQ(ImageOf(rig.loader), PatternImage(kImageCapacity));
    }
}

// Each word is stored low byte first, so 0x1234 becomes 34 12. The junk token holds "00FF" at
// characters 8 to 11 after seven 'z's, so it still yields the word 0x00FF.
TEST(RomFile, LoadsWordsLowByteFirst)
{
    LoadedRig rig;
    rig.loader.eraseAfterWrite = 1;
    const std::vector<uint16_t> words{0x1234, 0xABCD, 0x00FF, 0xF000};
    // Tokens may be separated by any white space; characters outside 8-11 are ignored.
    const std::string text = fixture::RomFile({words[0], words[1]}) + "\t  zzzzzzz00FFtrailing\f" +
                             fixture::RomToken(3, words[3]);
    const std::string path = fixture::WriteScratchFile("image.rom", text);

    EXPECT_EQ(rig.loader.LoadFirmwareFile(path, 0, 0), "");

    EXPECT_EQ(ImageOf(rig.loader), std::string("\x34\x12\xCD\xAB\xFF\x00\x00\xF0", 8));
    // The checksum sums single bytes, so the zero bytes of 0x00FF and 0xF000 add nothing to it.
    EXPECT_EQ(rig.loader.checksum, 0x34 + 0x12 + 0xCD + 0xAB + 0xFF + 0xF0);
    EXPECT_EQ(rig.loader.blockCount, 1);
    // The erase flag keeps the value set before the load, because a ROM file carries no flag
    // character.
    EXPECT_EQ(rig.loader.eraseAfterWrite, 1);
    EXPECT_EQ(rig.progress.ranges.back(), std::make_pair(0, 256));
    EXPECT_EQ(rig.progress.positions.back(), 0);
    EXPECT_EQ(rig.pump.count, 5);
    EXPECT_TRUE(rig.prompt.shown.empty());
}

TEST(RomFile, MissingFileIsRefused)
{
    LoadedRig rig;
    EXPECT_EQ(rig.loader.LoadFirmwareFile(fixture::MissingScratchFile("missing.rom"), 0, 0), "ERROR");
    rig.ExpectRefused();
    EXPECT_EQ(rig.prompt.Texts(), std::vector<std::string>{"FILE NOT FOUND!!!"});
}

TEST(RomFile, TokenWithoutAWordIsRefusedByItsNumber)
{
    struct Case {
        const char* badToken;
        const char* why;
    };
    const Case cases[] = {
        {"0000001ABC", "shorter than 11 characters"},
        {"0000001abcd", "lower-case digits"},
        {"00000011G34", "not a hex digit"},
        {"0000001 123", "white space splits it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        LoadedRig rig;
        // RomFile supplies words 1 and 2, so the bad token is the file's third word, which is the
        // number the message reports. The valid token after it does not prevent the refusal.
        const std::string text = fixture::RomFile({1, 2}) + c.badToken + "\n" + fixture::RomToken(9, 3);
        EXPECT_EQ(rig.loader.LoadFirmwareFile(fixture::WriteScratchFile("bad.rom", text), 0, 0), "ERROR");
        rig.ExpectRefused();
        ASSERT_EQ(rig.prompt.shown.size(), 1u);
        EXPECT_EQ(rig.prompt.shown[0].text,
                  "FILE CANNOT BE LOADED.\r\nWORD 3 OF THE FILE HAS NO HEX WORD AT CHARACTERS 8-11.");
        EXPECT_EQ(rig.prompt.shown[0].title, "ERROR");
        EXPECT_EQ(rig.prompt.shown[0].icon, PromptIcon::Stop);
    }
}

// The limit is 65534 words. The address range in each message ends at the word count minus 1, so
// 65535 words give 0xFFFE and 70000 give 0x1116F.
TEST(RomFile, WordLimit)
{
    {
        LoadedRig rig;
        const std::vector<uint16_t> words(65535, 0x0102);
        // The image is emptied and the load marked as failed, so that nothing can be uploaded.
        EXPECT_EQ(rig.loader.LoadFirmwareFile(fixture::WriteScratchFile("big.rom", fixture::RomFile(words)), 0, 0),
                  "ERROR");
        rig.ExpectRefused();
        // The block count stays at 1 after this refusal, so no upload can be sized from the
        // rejected words.
        EXPECT_EQ(rig.loader.blockCount, 1);
        EXPECT_EQ(rig.progress.positions.back(), 0);
        ASSERT_EQ(rig.prompt.shown.size(), 1u);
        EXPECT_EQ(rig.prompt.shown[0].text,
                  "FILE CANNOT BE LOADED.\r\nFILE SIZE IS TOO LARGE TO UPLOADING.\r\nLOADING ADDRESS : 0x0000 - 0xFFFE");
        EXPECT_EQ(rig.prompt.shown[0].title, "ERROR");
        EXPECT_EQ(rig.prompt.shown[0].icon, PromptIcon::Stop);
    }
    {
        LoadedRig rig; // far beyond the buffer: counted, never stored
        const std::vector<uint16_t> words(70000, 0x0102);
        EXPECT_EQ(rig.loader.LoadFirmwareFile(fixture::WriteScratchFile("huge.rom", fixture::RomFile(words)), 0, 0),
                  "ERROR");
        rig.ExpectRefused();
        EXPECT_EQ(rig.prompt.Texts().back(),
                  "FILE CANNOT BE LOADED.\r\nFILE SIZE IS TOO LARGE TO UPLOADING.\r\nLOADING ADDRESS : 0x0000 - 0x1116F");
    }
    {
        LoadedRig rig;
        const std::vector<uint16_t> words(65534, 0x0102);
        EXPECT_EQ(rig.loader.LoadFirmwareFile(fixture::WriteScratchFile("max.rom", fixture::RomFile(words)), 0, 0), "");
        EXPECT_EQ(rig.loader.imageLength, 2 * 65534);
        // The accepted case shows the checksum wraps at 16 bits: 65534 * (1 + 2) = 196602, which
        // is stored as 65530.
        EXPECT_EQ(rig.loader.checksum, static_cast<uint16_t>(65534 * 3));
        EXPECT_TRUE(rig.prompt.shown.empty());
    }
}

// An ending of "fw" in any letter case selects the firmware text format, even with no dot as in
// the plain name "fw". ".rom" and ".fwx" are read as ROM files.
TEST(FirmwareFile, NameEndingDecidesTheFormat)
{
    const std::string fw = fixture::FwFile("ACU", '0', "\x11\x22");
    const std::string rom = fixture::RomFile({0x2211});
    struct Case {
        const char* name;
        const std::string* content;
    };
    for (Case c : {Case{"a.fw", &fw}, Case{"b.FW", &fw}, Case{"c.fW", &fw}, Case{"d.rom", &rom},
                   Case{"e.fwx", &rom}, Case{"fw", &fw}}) {
        SCOPED_TRACE(c.name);
        LoadedRig rig;
        EXPECT_EQ(rig.loader.LoadFirmwareFile(fixture::WriteScratchFile(c.name, *c.content), 0, 0), "");
        EXPECT_EQ(ImageOf(rig.loader), std::string("\x11\x22"));
    }
}
