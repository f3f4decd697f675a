// What each family's library layout puts into the EEPROM page image.
#include <gtest/gtest.h>

#include "library/LibraryRig.h"

namespace {

// Each entry's page holds 5 words, the name field, 13 words, a long and 2 words. That is 44 +
// width bytes, so 54 bytes at width 10 and 62 at width 18, and each entry fits one 64-byte page.
TEST(LibraryLayout, TopLayoutGivesHeaderCommonBlockAndOnePagePerEntry)
{
    struct Case {
        int formatCode;
        int nameWidth;
    };
    // Format code 300 gives a 10-byte name field and 350 an 18-byte one.
    for (Case c : {Case{300, 10}, Case{350, 18}}) {
        SCOPED_TRACE(c.formatCode);
        const std::string longName = "LONGNAME_SATELLITE_X"; // 20 characters, cut to the field
        IlfBuilder b;
        // Version 310 with an entry count of 2, followed by the common block and the two entries.
        b.Header(c.formatCode, 310, 2).TopCommonBlock().TopEntry("SAT01").TopEntry(longName);
        LibraryRig rig;
        rig.Load(Family::Top, b.Write("top.ilf"));

        ExpectedImage e;
        e.Header(c.formatCode, 310, 2).EndPage();
        // The common block's 27 numbers take 54 bytes, and EndPage pads them with zeros to a full
        // page.
        e.Next(27).EndPage();
        e.Next(5).Name("SAT01", c.nameWidth).Next(13).NextLong().Next(2).EndPage();
        // The cut name fills the field exactly, so Raw adds no zero byte after it, unlike Name for
        // the short name.
        e.Next(5).Raw(longName.substr(0, static_cast<size_t>(c.nameWidth))).Next(13).NextLong().Next(2).EndPage();
        EXPECT_EQ(rig.UsedImage(), e.bytes);
        // One header page, one common-block page and one page for each of the 2 entries.
        EXPECT_EQ(rig.lib.UsedPageCount(), 4);
        // The version number 310 is shown with two decimals as 3.10.
        EXPECT_EQ(rig.lib.m_strVersion, "3.10");
    }
}

// 3 words, a 10-byte name, 5 words, a long and 6 words make 6 + 10 + 10 + 4 + 12 = 42 bytes for
// each entry.
TEST(LibraryLayout, AntLLayoutGives42ByteEntries)
{
    IlfBuilder b;
    b.Header(200, 205, 2).AntLCommonBlock().AntLEntry("SAT01").AntLEntry("EUTELSAT7A");
    LibraryRig rig;
    rig.Load(Family::AntL, b.Write("antl.ilf"));

    ExpectedImage e;
    e.Header(200, 205, 2).EndPage();
    e.Next(22).EndPage();
    e.Next(3).Name("SAT01", 10).Next(5).NextLong().Next(6).EndPage();
    // This name is exactly 10 characters long, so its field ends without a zero byte.
    e.Next(3).Name("EUTELSAT7A", 10).Next(5).NextLong().Next(6).EndPage();
    EXPECT_EQ(rig.UsedImage(), e.bytes);
    EXPECT_EQ(rig.lib.UsedPageCount(), 4);
    EXPECT_EQ(rig.lib.m_strVersion, "2.05");
}

// Entries take two pages; a group's head and items share pages until the group ends.
TEST(LibraryLayout, GroupedLayoutsGiveEntriesGroupHeadsAndItems)
{
    struct Case {
        Family family;
        int formatCode;
        int lastRow;  // numbers in an entry's last row
        int itemRows; // rows of a group item
        // One header page, then 2 entries of 2 pages each, then the pages of each of the 2 groups.
        int pages;
    };
    const Case cases[] = {
        {Family::AntJ, 110, 1, 6, 1 + 4 + 3 + 3}, // 86 + 2 x 36 = 158 bytes a group
        {Family::AntJ, 160, 3, 6, 1 + 4 + 3 + 3},
        {Family::R7, 100, 1, 4, 1 + 4 + 2 + 2},   // 86 + 2 x 20 = 126 bytes a group
        {Family::R7, 150, 3, 4, 1 + 4 + 2 + 2},   // read by the R7Q layout
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(FamilyName(c.family)) + " " + std::to_string(c.formatCode));
        IlfBuilder b;
        b.GroupedHeader(c.formatCode, 212, 2, 2, 2);
        b.GroupedEntry("SAT01", c.lastRow).GroupedEntry("ASTRA19E2X", c.lastRow);
        b.GroupHead("ABC").GroupItem(c.itemRows).GroupItem(c.itemRows);
        b.GroupHead("HOTBIRD13EAST").GroupItem(c.itemRows).GroupItem(c.itemRows);
        LibraryRig rig;
        rig.Load(c.family, b.Write("grouped.ilf"));

        ExpectedImage e;
        e.Header(c.formatCode, 212, 2).GroupRows(2, 2).EndPage();
        for (const char* name : {"SAT01", "ASTRA19E2X"})
            e.Next(1).Name(name, 10).Next(1).Next(32).Next(c.lastRow).EndPage();
        const auto items = [&] {
            for (int i = 0; i < 2; ++i) {
                // Skip(1) steps past the number the builder wrote there, so that later Next calls
                // stay in step with the file.
                e.Next(1).Skip(1).Bytes({0xFC, 0x18}).Next(2).Next(2).Next(4); // -1000, whatever the file says
                // A six-row item adds 8 more words, making 36 bytes instead of 20.
                if (c.itemRows == 6)
                    e.Next(2).Next(6);
            }
        };
        // The group head's 12-byte text field holds the text, one zero byte and space fill,
        // followed by 36 words.
        e.Next(1).Raw("ABC").Bytes({0x00}).Fill(8, ' ').Next(36);
        items();
        e.EndPage();
        e.Next(1).Raw("HOTBIRD13EAS").Next(36); // cut to 12 bytes, no terminator
        items();
        e.EndPage();
        EXPECT_EQ(rig.UsedImage(), e.bytes);
        EXPECT_EQ(rig.lib.UsedPageCount(), c.pages);
        EXPECT_EQ(rig.lib.m_strVersion, "2.12");
    }
}

// Words keep the low 16 bits of the number read; longs all four bytes; signs are allowed.
TEST(LibraryLayout, NumbersAreStoredBigEndianInTheirWidth)
{
    IlfBuilder b;
    b.Header(300, 300, 1);
    // These five rows are the common block's 27 numbers, so they land on page 1, not on the header
    // page.
    b.Line("70000 -1000 65535 -1").Line("+7 0 0 0").Line("0 0 0 0").Line("0 0 0 0 0 0 0 0").Line("0 0 0 0 0 0 0");
    // The token X takes the place of the entry's name, after its fifth number.
    b.Line("1 2").Line("3 4 5 X").Line("6 7 8 9 10").Line("11 12 13 14").Line("15 16 17 18");
    b.Line("305419896 19").Line("-2");
    LibraryRig rig;
    rig.Load(Family::Top, b.Write("values.ilf"));

    ExpectedImage e;
    // 70000 is 0x11170, so its word keeps 0x1170. -1000 becomes 0xFC18, and both 65535 and -1
    // become 0xFFFF.
    e.Bytes({0x11, 0x70, 0xFC, 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x07}).EndPage();
    for (int v = 1; v <= 5; ++v)
        e.Word(v);
    e.Name("X", 10);
    for (int v = 6; v <= 18; ++v)
        e.Word(v);
    // 305419896 is stored as the long 0x12345678, 19 as 0x0013 and -2 as 0xFFFE.
    e.Bytes({0x12, 0x34, 0x56, 0x78, 0x00, 0x13, 0xFF, 0xFE}).EndPage();
    // The header page is not compared. The expected bytes start with page 1.
    EXPECT_EQ(rig.Page(1), std::vector<uint8_t>(e.bytes.begin(), e.bytes.begin() + 64));
    EXPECT_EQ(rig.Page(2), std::vector<uint8_t>(e.bytes.begin() + 64, e.bytes.end()));
}

// Line breaks are ordinary white space: only the order of the tokens matters.
TEST(LibraryLayout, TokensMayBeSpreadOverLinesInAnyWay)
{
    IlfBuilder lines;
    lines.Header(200, 205, 1).AntLCommonBlock().AntLEntry("SAT01");
    std::string oneLine = lines.Text();
    for (char& ch : oneLine)
        if (ch == '\r' || ch == '\n')
            ch = (&ch - oneLine.data()) % 2 ? ' ' : '\t';
    IlfBuilder flat;
    flat.Line(oneLine);

    LibraryRig a, b;
    a.Load(Family::AntL, lines.Write("lines.ilf"));
    b.Load(Family::AntL, flat.Write("flat.ilf"));
    // The header, the common block and the single entry make three pages.
    EXPECT_EQ(a.lib.UsedPageCount(), 3);
    EXPECT_EQ(a.UsedImage(), b.UsedImage());
}

} // namespace
