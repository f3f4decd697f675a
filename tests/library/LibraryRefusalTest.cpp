// Library files that cannot be used: nothing is created, nothing stays loaded, the user is told why.
#include <filesystem>

#include <gtest/gtest.h>

#include "library/LibraryRig.h"
#include "library/LibraryScanner.h"
#include "support/FwFileBuilder.h"

namespace {


TEST(LibraryRefusal, MissingFileIsNeitherCreatedNorLoaded)
{
    struct Case {
        Family family;
        std::string version; // every family shows 0.00 after the refusal, never the earlier library's
    };
    const Case cases[] = {{Family::Top, "0.00"}, {Family::AntL, "0.00"}, {Family::AntJ, "0.00"}, {Family::R7, "0.00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(FamilyName(c.family));
        LibraryRig rig;
        rig.Load(c.family, SmallLibrary(c.family, NativeCode(c.family), "good.ilf"));
        ASSERT_TRUE(rig.lib.Loaded());
        // A version that no load produces, so that 0.00 afterwards can only come from the refusal
        // resetting it.
        rig.lib.m_strVersion = "9.99";
        // Only the refusal's message is counted, not the first load's confirmation.
        rig.prompt.shown.clear();

        const std::string path = IlfBuilder::MissingFile("absent.ilf");
        rig.Load(c.family, path);

        // The refused open must not leave a new empty file at the path.
        EXPECT_FALSE(std::filesystem::exists(path));
        ASSERT_EQ(rig.prompt.shown.size(), 1u);
        // The message names the path and gives the system's error text in parentheses.
        EXPECT_EQ(rig.prompt.shown[0].text, "Can't open the library file\n" + path + "\n(No such file or directory).");
        EXPECT_EQ(rig.prompt.shown[0].icon, PromptIcon::Stop);
        EXPECT_FALSE(rig.lib.Loaded());
        EXPECT_EQ(rig.lib.m_strVersion, c.version);
    }
}

// A shorter library after a longer one: the pages of the longer one are not sent again.
TEST(LibraryRefusal, EachLoadStartsFromAnEmptyImage)
{
    LibraryRig rig;
    // The device acknowledges every packet with 0xE3.
    rig.dev.OnWrite([](FakeDevice& d, const std::vector<uint8_t>&) { d.Reply(0xE3); });
    IlfBuilder longer;
    longer.Header(200, 205, 5).AntLCommonBlock();
    for (int i = 0; i < 5; ++i)
        longer.AntLEntry("SAT0" + std::to_string(i));
    rig.Load(Family::AntL, longer.Write("longer.ilf"));
    // The header, the common block and 5 entry pages.
    ASSERT_EQ(rig.lib.UsedPageCount(), 7);

    IlfBuilder shorter;
    shorter.Header(200, 206, 2).AntLCommonBlock().AntLEntry("A").AntLEntry("B");
    rig.Load(Family::AntL, shorter.Write("shorter.ilf"));
    EXPECT_EQ(rig.lib.UsedPageCount(), 4);
    // Pages 4 to 6 were used by the longer library and must be all zeros after the shorter load.
    for (int page = 4; page < 7; ++page)
        EXPECT_EQ(rig.Page(page), std::vector<uint8_t>(64, 0)) << page;
    EXPECT_EQ(rig.Upload(Family::AntL), 0xE3);
    // One packet for each of the 4 used pages, so none of the longer library's pages go out.
    EXPECT_EQ(rig.dev.writes.size(), 4u);

    // A declined library leaves nothing behind either.
    rig.prompt.answers.push_back(PromptAnswer::Cancel);
    rig.Load(Family::AntL, shorter.Write("shorter.ilf"));
    EXPECT_FALSE(rig.lib.Loaded());
}

// Broken files are refused with the line and what was expected; nothing stays loaded, so an
// upload sends nothing.
TEST(LibraryRefusal, BrokenFileIsRefusedWholeWithTheLineAndWhatWasExpected)
{
    const std::string incomplete = "The library file is incomplete.\n";
    const std::string damaged = "The library file is damaged.\n";
    struct Case {
        const char* what;
        Family family;
        IlfBuilder file;
        std::string message;
    };
    std::vector<Case> cases;
    {
        IlfBuilder b;
        b.Line("LIBRARY FORMAT CODE 300").Line("LIBRARY VERSION NO 310").Line("DATE 2024 5 17").Line("TABLE SIZE 40");
        b.Line("ENTRY COUNT 1");
        cases.push_back({"header ends", Family::Top, b, incomplete + "Line 6: a word was expected, but the file ends."});
    }
    {
        IlfBuilder b;
        b.Header(300, 310, 1).TopCommonBlock().Line("1 2").Line("3 4 12x SAT01");
        cases.push_back({"letter in a number", Family::Top, b, damaged + "Line 13: a number was expected, but \"12x\" was found."});
    }
    {
        IlfBuilder b;
        b.Header(200, 205, 3).AntLCommonBlock().AntLEntry("SAT01").AntLEntry("SAT02");
        cases.push_back({"entries missing", Family::AntL, b, incomplete + "Line 19: a number was expected, but the file ends."});
    }
    {
        IlfBuilder b;
        b.GroupedHeader(110, 310, 1, 2, 1).GroupedEntry("SAT01", 1).GroupHead("ABC").GroupItem(6);
        cases.push_back({"group item missing", Family::AntJ, b, incomplete + "Line 30: a number was expected, but the file ends."});
    }
    cases.push_back({"empty file", Family::R7, IlfBuilder{}, incomplete + "Line 1: a word was expected, but the file ends."});
    {
        IlfBuilder b;
        b.Header(300, 310, -1).TopCommonBlock();
        // A negative entry count is reported without a line number.
        cases.push_back({"entry count below 0", Family::Top, b, damaged + "The entry count is -1; it cannot be below 0."});
    }
    {
        IlfBuilder b;
        b.GroupedHeader(110, 310, -2, 1, 0);
        cases.push_back({"grouped entry count below 0", Family::AntJ, b, damaged + "The entry count is -2; it cannot be below 0."});
    }
    {
        IlfBuilder b;
        b.Line("LIBRARY FORMAT CODE 15O");
        // The token ends in a letter, so it is not read as a number.
        cases.push_back({"format code", Family::R7, b, damaged + "Line 1: a number was expected, but \"15O\" was found."});
    }
    {
        IlfBuilder b;
        // Format code 150 under the R7 family. The group item has only two numbers before the file
        // ends.
        b.GroupedHeader(150, 310, 1, 1, 1).GroupedEntry("SAT01", 3).GroupHead("ABC").Line("1 2");
        cases.push_back({"R7Q group item", Family::R7, b, incomplete + "Line 25: a number was expected, but the file ends."});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryRig rig;
        // A good library is loaded first, so that each case shows a refusal also unloads what was
        // there.
        rig.Load(c.family, SmallLibrary(c.family, NativeCode(c.family), "good.ilf"));
        ASSERT_TRUE(rig.lib.Loaded());
        rig.prompt.shown.clear();

        rig.Load(c.family, c.file.Write("broken.ilf"));

        ASSERT_FALSE(rig.prompt.shown.empty());
        EXPECT_EQ(rig.prompt.shown.back().text, c.message);
        EXPECT_EQ(rig.prompt.shown.back().icon, PromptIcon::Stop);
        // LastError holds the same text that the prompt showed.
        EXPECT_EQ(rig.lib.LastError(), c.message);
        EXPECT_FALSE(rig.lib.Loaded());
        EXPECT_EQ(rig.lib.m_strVersion, "0.00");
        // An upload with nothing loaded gives a result whose text is Unknown Error, and no packet
        // is written.
        EXPECT_EQ(CEEPROMLoader::ResultMessage(rig.Upload(c.family)), "Unknown Error");
        EXPECT_TRUE(rig.dev.writes.empty());
    }
}

TEST(LibraryRefusal, LibraryNeedingMoreThan512PagesIsRefused)
{
    // The %d is replaced with the number of the line that would need page 513.
    const std::string tooLarge = "The library does not fit into the EEPROM.\nLine %d: the library needs more than 512 pages.";
    const auto message = [&](int line) {
        std::string m = tooLarge;
        return m.replace(m.find("%d"), 2, std::to_string(line));
    };

    // Top layout: 510 entries fill all 512 pages, one more entry is too many.
    for (int entries : {510, 511}) {
        SCOPED_TRACE(entries);
        IlfBuilder b;
        b.Header(300, 310, entries).TopCommonBlock();
        for (int i = 0; i < entries; ++i)
            b.TopEntry("SAT");
        LibraryRig rig;
        rig.Load(Family::Top, b.Write("large.ilf"));
        // The header, the common block and 510 entry pages make exactly 512.
        if (entries == 510) {
            EXPECT_EQ(rig.lib.UsedPageCount(), 512);
            EXPECT_EQ(rig.prompt.events.size(), 1u); // the confirmation only
        } else {
            EXPECT_EQ(rig.lib.LastError(), message(6 + 5 + 510 * 7 + 1)); // the new entry's first line
            EXPECT_EQ(rig.prompt.shown.back().text, rig.lib.LastError());
            EXPECT_FALSE(rig.lib.Loaded());
        }
    }

    // R7 layout: 255 entries take pages 1-510; the group head runs past page 511 in its 8th row.
    IlfBuilder b;
    // 255 entries of two pages each fill pages 1 to 510. The 86-byte group head then fills page
    // 511 and runs past it.
    b.GroupedHeader(100, 310, 255, 1, 1);
    for (int i = 0; i < 255; ++i)
        b.GroupedEntry("SAT", 1);
    b.GroupHead("ABC").GroupItem(4);
    LibraryRig rig;
    rig.Load(Family::R7, b.Write("large.ilf"));
    EXPECT_EQ(rig.lib.LastError(), message(8 + 255 * 6 + 8));
    EXPECT_FALSE(rig.lib.Loaded());
}

TEST(LibraryRefusal, OverlongTokensAreRefused)
{
    // 49 characters is the longest word accepted and 29 the longest name or text. Each of the
    // other strings is one character longer.
    const std::string word49(49, 'W'), word50(50, 'W'), name29(29, 'N'), name30(30, 'N');
    const std::string damaged = "The library file is damaged.\n";
    struct Case {
        const char* what;
        Family family;
        std::string firstWord; // first token of header row 1
        std::string name;      // entry name, or group head text for the R7 layout
        std::string message;   // empty: read whole
    };
    const Case cases[] = {
        {"word of 49", Family::Top, word49, "SAT01", ""},
        {"word of 50", Family::Top, word50, "SAT01",
         damaged + "Line 1: a word of at most 49 characters was expected, but one of 50 characters was found."},
        {"name of 29", Family::Top, "LIBRARY", name29, ""},
        {"name of 30", Family::Top, "LIBRARY", name30,
         damaged + "Line 13: a name of at most 29 characters was expected, but one of 30 characters was found."},
        {"text of 30", Family::R7, "LIBRARY", name30,
         damaged + "Line 15: a text of at most 29 characters was expected, but one of 30 characters was found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IlfBuilder b;
        if (c.family == Family::Top) {
            // The token under test replaces the first word of header row 1.
            b.Line(c.firstWord + " FORMAT CODE 300");
            b.Line("LIBRARY VERSION NO 310").Line("DATE 2024 5 17").Line("TABLE SIZE 40").Line("ENTRY COUNT 1");
            b.Line("RECORD SIZE 41").TopCommonBlock().TopEntry(c.name);
        } else {
            b.GroupedHeader(100, 310, 1, 1, 1).GroupedEntry("SAT01", 1).GroupHead(c.name).GroupItem(4);
        }
        LibraryRig rig;
        rig.Load(c.family, b.Write("tokens.ilf"));
        // An empty expected message means no error is recorded and the library loads.
        EXPECT_EQ(rig.lib.LastError(), c.message);
        EXPECT_EQ(rig.lib.Loaded(), c.message.empty());
        if (c.message.empty() && c.name == name29) {
            // On page 2, after the entry's first 5 words (10 bytes), the 29-character name is cut
            // to its 10-byte field.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(rig.lib.Page(2)) + 10, 10), std::string(10, 'N'));
        }
    }
}

TEST(LibraryRefusal, UploadWithNothingLoadedSendsNothing)
{
    for (Family f : {Family::Top, Family::AntL, Family::AntJ, Family::R7, Family::R7Q}) {
        SCOPED_TRACE(FamilyName(f));
        LibraryRig rig;
        const uint8_t result = rig.Upload(f);
        EXPECT_TRUE(rig.dev.writes.empty());
        EXPECT_EQ(CEEPROMLoader::ResultMessage(result), "Unknown Error");
        // With nothing loaded, the progress range is 0 to 0 and the position stays at 0.
        EXPECT_EQ(rig.progress.ranges.back(), std::make_pair(0, 0));
        EXPECT_EQ(rig.progress.pos, 0);
    }
}

} // namespace

// Only a regular file no larger than any library is read: a FIFO nobody writes to and a huge file
// are refused at once, before a byte is read, and nothing of the library before stays.
TEST(LibraryRefusal, FifoAndOversizedFileAreRefusedWithoutReading)
{
    const std::string fifo = fixture::ScratchFifo("pipe.ilf");
    // The test needs a FIFO path to check the refusal.
    ASSERT_FALSE(fifo.empty());
    // A sparse file one byte over the limit is big without writing its bytes.
    const std::string huge = fixture::SparseScratchFile("huge.ilf", library::kLibraryFileLimit + 1);
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {fifo, "Can't open the library file\n" + fifo + "\n(not a regular file)."},
        {huge, "Can't open the library file\n" + huge + "\n(it is larger than any library file: "
                   + std::to_string(library::kLibraryFileLimit + 1) + " bytes, at most " + std::to_string(library::kLibraryFileLimit) + ")."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        LibraryRig rig;
        // A good library with format code 200 is loaded first, so the refusal has something to
        // unload.
        rig.Load(Family::AntL, SmallLibrary(Family::AntL, 200, "good.ilf"));
        ASSERT_TRUE(rig.lib.Loaded());
        rig.prompt.shown.clear();

        rig.Load(Family::AntL, c.path);

        ASSERT_EQ(rig.prompt.shown.size(), 1u);
        EXPECT_EQ(rig.prompt.shown[0].text, c.message);
        EXPECT_FALSE(rig.lib.Loaded());
        // The version returns to 0.00 instead of keeping the first library's.
        EXPECT_EQ(rig.lib.m_strVersion, "0.00");
    }
}
