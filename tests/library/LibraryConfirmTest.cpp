// The format check and the product confirmation before a library is read.
#include <gtest/gtest.h>

#include "library/LibraryRig.h"

namespace {

const std::string kCantRead = "Can't Read File.\n Check File Version.";

// The exact confirmation text, with its \r\n line break, that a family shows for a product name.
std::string Confirm(const std::string& product)
{
    return "This library version is for Vudadaror " + product + ". \r\nDo you want to continue?";
}

TEST(LibraryConfirm, EachFamilyConfirmsItsCodesAndRefusesHigherOnes)
{
    // lnbR7 is asked about for code 150 in Top, R7 and R7Q, and lnbJ for 160 in AntJ.
    const std::string lnbR7 = "u&uw&s- series products included Vistrel(TM) LNB Module";
    const std::string lnbJ = "j&jw- series products included Vistrel(TM) LNB Module";
    const std::string beep = "<beep>";
    const auto ok = PromptAnswer::Ok;
    const auto cancel = PromptAnswer::Cancel;
    struct Case {
        Family family;
        int formatCode;
        PromptAnswer answer;
        std::vector<std::string> events;
        std::string version; // a file that is not read shows 0.00 in every family, never the text from before
        bool loaded;
    };
    // Top accepts 42, 150, 300 and 350 here, AntL 200, AntJ 100, 110 and 160, R7 100 and 150, and
    // R7Q 150; the other codes here beep and show kCantRead without asking. R7 90 is asked about
    // as unknown and refused only once Ok is given, and Cancel at any question leaves the library
    // unread.
    const Case cases[] = {
        {Family::Top, 300, ok, {Confirm("x- series products")}, "3.10", true},
        {Family::Top, 350, ok, {Confirm("j790XH- products")}, "3.10", true},
        {Family::Top, 150, ok, {Confirm(lnbR7)}, "3.10", true},
        {Family::Top, 42, ok, {Confirm("unknown")}, "3.10", true},
        {Family::Top, 351, ok, {beep, kCantRead}, "0.00", false},
        {Family::Top, 300, cancel, {Confirm("x- series products")}, "0.00", false},
        {Family::AntL, 200, ok, {Confirm("l- series products")}, "3.10", true},
        {Family::AntL, 201, ok, {beep, kCantRead}, "0.00", false},
        {Family::AntL, 200, cancel, {Confirm("l- series products")}, "0.00", false},
        {Family::AntJ, 110, ok, {Confirm("j&jw- series products")}, "3.10", true},
        {Family::AntJ, 160, ok, {Confirm(lnbJ)}, "3.10", true},
        {Family::AntJ, 100, ok, {Confirm("u&uw&s- series products")}, "3.10", true},
        {Family::AntJ, 150, ok, {beep, kCantRead}, "0.00", false},
        {Family::AntJ, 161, ok, {beep, kCantRead}, "0.00", false},
        {Family::AntJ, 110, cancel, {Confirm("j&jw- series products")}, "0.00", false},
        {Family::R7, 100, ok, {Confirm("u&uw&s- series products")}, "3.10", true},
        {Family::R7, 150, ok, {Confirm(lnbR7)}, "3.10", true},
        {Family::R7, 120, ok, {beep, kCantRead}, "0.00", false},
        {Family::R7, 90, ok, {Confirm("unknown"), beep, kCantRead}, "0.00", false},
        {Family::R7, 90, cancel, {Confirm("unknown")}, "0.00", false},
        {Family::R7, 150, cancel, {Confirm(lnbR7)}, "0.00", false},
        {Family::R7Q, 150, ok, {Confirm(lnbR7)}, "3.10", true},
        {Family::R7Q, 151, ok, {beep, kCantRead}, "0.00", false},
    };
    for (const Case& c : cases) {
        // Names the family and code in any failure message, since all cases share one loop.
        SCOPED_TRACE(std::string(FamilyName(c.family)) + " " + std::to_string(c.formatCode));
        LibraryRig rig;
        // No load produces this value, so the case sees whether the version was replaced: 3.10
        // from a read file, 0.00 otherwise.
        rig.lib.m_strVersion = "9.99";
        rig.prompt.answers.push_back(c.answer);
        rig.Load(c.family, SmallLibrary(c.family, c.formatCode, "confirm.ilf"));

        EXPECT_EQ(rig.prompt.events, c.events);
        // Questions show no icon with Ok and Cancel; the refusal shows a stop icon with Ok only.
        for (const auto& shown : rig.prompt.shown) {
            const bool refusal = shown.text == kCantRead;
            EXPECT_EQ(shown.icon, refusal ? PromptIcon::Stop : PromptIcon::None);
            EXPECT_EQ(shown.buttons, refusal ? PromptButtons::Ok : PromptButtons::OkCancel);
        }
        EXPECT_EQ(rig.lib.m_strVersion, c.version);
        // Loaded must agree with the version: true exactly where 3.10 is expected.
        EXPECT_EQ(rig.lib.Loaded(), c.loaded);
    }
}

} // namespace
