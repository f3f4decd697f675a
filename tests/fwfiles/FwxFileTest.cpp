/*
 * Tests ReadFwxFile, which turns a descriptor text built by FwxBuilder into a CGenerateFwxAlg with
 * a combined result code, and ReadFwxText, which loads such a text from disk. The fixture puts a
 * virtual clock, a recording prompt and a counting pump into one Env, so a read's sleeps, message
 * boxes, event pumping and bar updates can be counted afterwards. Refused reads are checked
 * through FwxRefusalReason, which names the first failing step, and FwxRefusalText, which wraps
 * that reason for the user.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "fwfiles/FwxFile.h"
#include "image/Scramble.h"
#include "support/FwFileBuilder.h"
#include "support/FwxBuilder.h"
#include "support/Recorders.h"
#include "support/VirtualClock.h"

namespace {

// Text of the box raised when STRUCTURE_ holds a value the reader does not take; the CRLF inside
// must match exactly.
const std::string kStructureWarning =
    "The file is not supported by this version of Vudadaror Skymont. \r\nSUPPORT LIST :  FWX Structure 1.00";

// Records on which thread each message box was raised.
class ThreadRecordingPrompt : public RecordingPrompt {
public:
    // Notes the calling thread before handing on to the base recorder, so threads[i] belongs to
    // the i-th box shown.
    PromptAnswer Show(const std::string& text, const std::string& title, PromptIcon icon,
                      PromptButtons buttons) override
    {
        threads.push_back(std::this_thread::get_id());
        return RecordingPrompt::Show(text, title, icon, buttons);
    }
    std::vector<std::thread::id> threads;
};

// The Env takes the clock, prompt and pump, while the bar goes to the reader as its own argument
// and out receives what was decoded.
struct FwxRead : ::testing::Test {
    VirtualClock clock;
    ThreadRecordingPrompt prompt;
    CountingPump pump;
    RecordingProgress bar;
    Env env{&clock, &prompt, &pump};
    CGenerateFwxAlg out;

    // Reads with the recording bar; tests that need no bar call ReadFwxFile directly with nullptr.
    bool Read(const std::string& text) { return ReadFwxFile(text, &bar, env, out); }
};

} // namespace

TEST_F(FwxRead, WellFormedFileFillsBothImagesAndDrivesTheBar)
{
    FwxBuilder b;
    b.product = "R7_";
    b.target = "GYRO_";
    b.eepromErase = 1;
    EXPECT_TRUE(Read(b.Text()));
    EXPECT_EQ(out.m_nResult, 0);
    EXPECT_EQ(out.m_cProduct, "R7_");
    EXPECT_EQ(out.m_cFwn.m_cTarget, "GYRO_");
    EXPECT_FLOAT_EQ(out.m_cFwn.m_fVersion, 1.05f);
    EXPECT_EQ(out.m_cFwn.m_nEepromErase, 1);
    EXPECT_EQ(out.m_cFwn.m_cFwa.m_cBin, b.fwa.plain);
    EXPECT_EQ(out.m_cFwn.m_cFwa.m_nCheckSum, ByteSum16(b.fwa.plain));
    // The FWX image comes back padded with zero bytes to 768, whereas the FWA image is compared
    // exactly as built.
    std::string padded = b.fwx.plain;
    padded.resize(768, '\0');
    EXPECT_EQ(out.m_cFwn.m_cFwx.m_cBin, padded);
    EXPECT_TRUE(prompt.shown.empty());

    // Range 0-100 from 0; one bar update and one pump per 50 ms wake-up; then 100, 500 ms, 0.
    ASSERT_EQ(bar.ranges.size(), 1u);
    EXPECT_EQ(bar.ranges[0], std::make_pair(0, 100));
    ASSERT_GE(bar.positions.size(), 3u);
    EXPECT_EQ(bar.positions.front(), 0);
    EXPECT_EQ(bar.positions[bar.positions.size() - 2], 100);
    EXPECT_EQ(bar.positions.back(), 0);
    // Sleeps are 50 ms per poll plus one final 500 ms pause, so the poll count comes from the
    // total: slept 650 gives (650 - 500) / 50 = 3 polls.
    const uint64_t polls = (clock.slept - 500) / 50;
    // Fails on any stray sleep that is not a whole number of 50 ms polls beyond the final pause.
    EXPECT_EQ(clock.slept, polls * 50 + 500);
    EXPECT_EQ(static_cast<uint64_t>(pump.count), polls);
    // One position per poll plus the first 0, the 100 and the closing 0: with 3 polls, 6
    // positions.
    EXPECT_EQ(bar.positions.size(), polls + 3);
    // Skips the first position and the last two, so only the per-poll updates must stay below 100.
    for (size_t i = 1; i + 2 < bar.positions.size(); ++i) {
        EXPECT_GE(bar.positions[i], 0);
        EXPECT_LT(bar.positions[i], 100);
    }
}

// Each failing step writes its own decimal place of m_nResult, so the digits add without carrying:
// a refused title gives -6 - 10 - 100 - 10000 = -10116.
TEST_F(FwxRead, CombinedCodeHasOneDigitPerStep)
{
    struct Case {
        const char* name;
        std::function<void(FwxBuilder&)> spoil;
        int result;
        bool handOver;
    };
    // handOver is what ReadFwxFile returns: here true for result 0 and for the one case whose code
    // carries the structure warning's 7.
    const Case cases[] = {
        {"lower-case keys", [](FwxBuilder& b) { b.lowerCaseKeys = true; }, 0, true},
                // A refused level leaves the levels below without their objects; every step still runs.
        {"title FWX_", [](FwxBuilder& b) { b.title = "FWX_"; }, -6 - 10 - 100 - 10000, false},
        {"node lacks VERSION_", [](FwxBuilder& b) { b.omit = {"VERSION_"}; }, -30 - 100 - 10000, false},
        {"FWA lacks BINARY_", [](FwxBuilder& b) { b.fwa.omit = {"BINARY_"}; }, -400 - 2000, false},
        {"FWA checksum mismatch", [](FwxBuilder& b) { b.fwa.checksum = "0001"; }, -3000, false},
        {"FWX lacks SIGNATURE_ and size 0", [](FwxBuilder& b) { b.fwx.omit = {"SIGNATURE_"}; b.fwx.size = 0; },
         -50000, false},
        {"empty FWA counts as nothing",
         [](FwxBuilder& b) {
             // An FWA with size 0 and no binary counts as no image, not as an image of a size out
             // of range.
             b.fwa.size = 0;
             b.fwa.binary = "";
         },
         0, true},
        {"both containers empty",
         [](FwxBuilder& b) {
             // Resets both containers to their defaults, then empties their binary and signature
             // texts as well.
             b.fwa = b.fwx = FwxContainer{};
             b.fwa.binary = b.fwa.signature = b.fwx.binary = b.fwx.signature = "";
         },
         0, true},
        {"structure 2 and FWA signature mismatch",
         [](FwxBuilder& b) {
             // The unsupported structure alone does not stop the read, so the FWA signature's
             // -2000 shows beside the -7 and the file is still handed over.
             b.structure = "2";
             b.fwa.signature = "AAAA";
         },
         -2007, true},
    };
    // Each case gets a fresh builder, result object and quiet prompt, so boxes and digits of one
    // case cannot leak into the next; the clock and pump are shared.
    for (const Case& c : cases) {
        FwxBuilder b;
        c.spoil(b);
        CGenerateFwxAlg file;
        RecordingPrompt quiet;
        Env e{&clock, &quiet, &pump};
        // The reader takes a null progress bar.
        EXPECT_EQ(ReadFwxFile(b.Text(), nullptr, e, file), c.handOver) << c.name;
        EXPECT_EQ(file.m_nResult, c.result) << c.name;
        // In C++ the remainder keeps the dividend's sign, so -2007 % 10 is -7 while 0 and -3000
        // give 0; only the case carrying the structure digit expects the warning box.
        if (c.result % 10 == -7) {
            EXPECT_EQ(quiet.Texts(), std::vector<std::string>{kStructureWarning}) << c.name;
        } else {
            EXPECT_TRUE(quiet.shown.empty()) << c.name;
        }
    }
}

TEST_F(FwxRead, TextThatIsNotJsonIsAbandonedSilently)
{
    // Text that does not parse gives -10111 with no box, and the bar is still put back to 0.
    EXPECT_FALSE(Read("not json {"));
    EXPECT_EQ(out.m_nResult, -10111);
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(bar.positions.back(), 0);
}

TEST_F(FwxRead, StructureWarningIsAnExclamationBoxAndTheReadGoesOn)
{
    FwxBuilder b;
    b.structure = "2";
    // The warning is a Warning-icon box with OK only, and decoding carries on after it.
    EXPECT_TRUE(Read(b.Text()));
    EXPECT_EQ(out.m_nResult, -7);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, kStructureWarning);
    EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Warning);
    EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::Ok);
    EXPECT_EQ(out.m_cFwn.m_cFwa.m_cBin, b.fwa.plain); // the images were decoded all the same
}

TEST_F(FwxRead, SignatureErrorIsShownOnceOnTheCallersThreadBeforeTheWarning)
{
    FwxBuilder b;
    b.structure = "2";
    // With structure 2 as well, the FWX signature digit -200000 combines with the -7 warning.
    b.fwx.binary = "";
    b.fwx.signature = ""; // SHA-1 of the empty text does not start with a zero byte
    EXPECT_TRUE(Read(b.Text()));
    EXPECT_EQ(out.m_nResult, -200007);
    // The signature error comes first, with OK and Cancel, then the structure warning.
    EXPECT_EQ(prompt.Texts(), (std::vector<std::string>{"FWX SIGNATURE ERROR", kStructureWarning}));
    EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::OkCancel);
    // Each recorded box must have been raised on the test's own thread.
    for (auto id : prompt.threads)
        EXPECT_EQ(id, std::this_thread::get_id());

    // Without the structure warning the file is abandoned after the one message.
    FwxBuilder plain;
    // A bad FWX signature without the structure warning makes the read return false with -200000
    // after a single box.
    plain.fwx.signature = "AAAA";
    CGenerateFwxAlg file;
    ThreadRecordingPrompt second;
    Env e{&clock, &second, &pump};
    EXPECT_FALSE(ReadFwxFile(plain.Text(), &bar, e, file));
    EXPECT_EQ(file.m_nResult, -200000);
    EXPECT_EQ(second.Texts(), std::vector<std::string>{"FWX SIGNATURE ERROR"});
    EXPECT_EQ(second.threads, std::vector<std::thread::id>{std::this_thread::get_id()});
}

namespace {

// Replaces the first occurrence of from; a pattern that is absent fails the test instead of
// leaving the good text unchanged and the case testing nothing.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// Every abandoned read can say in words what is wrong: the first step that failed. A field of the
// wrong JSON type is refused and named, instead of being read as empty text or 0.
TEST_F(FwxRead, AbandonedReadSaysWhatIsWrong)
{
    // Default descriptor text that the Replaced cases edit, each edit changing one field's JSON
    // type only.
    const std::string good = FwxBuilder().Text();
    // Builds a descriptor text from a default builder after one spoiling change.
    const auto spoiled = [](const std::function<void(FwxBuilder&)>& spoil) {
        FwxBuilder b;
        spoil(b);
        return b.Text();
    };
    struct Case {
        std::string text;
        std::string reason;
    };
    const Case cases[] = {
        {"not json {", "it is not a descriptor file (its text is not JSON)"},
        {"[1, 2]", "it is not a descriptor file (its JSON text is not an object)"},
        {spoiled([](FwxBuilder& b) { b.title = "FWX_"; }), "it is not a descriptor file (TITLE_ is not \"fwx_\")"},
        {spoiled([](FwxBuilder& b) { b.omit = {"PRODUCT_"}; }), "PRODUCT_ is missing"},
        {spoiled([](FwxBuilder& b) { b.omit = {"VERSION_"}; }), "FW0_/VERSION_ is missing"},
        {spoiled([](FwxBuilder& b) { b.fwa.omit = {"BINARY_"}; }), "FW0_/FWA_/BINARY_ is missing"},
        {spoiled([](FwxBuilder& b) { b.fwx.omit = {"SIZE_"}; }), "FW0_/FWX_/SIZE_ is missing"},
        {spoiled([](FwxBuilder& b) { b.fwa.checksum = "0001"; }), "the FWA image does not match its checksum"},
        {spoiled([](FwxBuilder& b) { b.fwa.signature = "AAAA"; }), "the FWA image does not match its signature"},
        {spoiled([](FwxBuilder& b) { b.fwx.signature = "AAAA"; }), "the FWX image does not match its signature"},
        {spoiled([](FwxBuilder& b) { b.fwa.size = 200000; }), "the FWA image's SIZE_ is 200000; an image has 1 to 131072 bytes"},
        // The largest image is a size the file may give: a wrong one is refused for its checksum.
        {spoiled([](FwxBuilder& b) { b.fwa.size = 131072; }), "the FWA image does not match its checksum"},
        {spoiled([](FwxBuilder& b) { b.fwx.size = -5; }), "the FWX image's SIZE_ is -5; an image has 1 to 131072 bytes"},
        // Fields of the wrong JSON type.
        {Replaced(good, "\"TARGET_\": \"MAIN_\"", "\"TARGET_\": 5"), "FW0_/TARGET_ is not text"},
        {Replaced(good, "\"PRODUCT_\": \"L_\"", "\"PRODUCT_\": null"), "PRODUCT_ is not text"},
        {Replaced(good, "\"VERSION_\": 1.050000", "\"VERSION_\": \"1.05\""), "FW0_/VERSION_ is not a number"},
        {Replaced(good, "\"STRUCTURE_\": 1", "\"STRUCTURE_\": [1]"), "STRUCTURE_ is not a number"},
        {Replaced(good, "\"EEPROM_ERASE_\": 0", "\"EEPROM_ERASE_\": false"), "FW0_/EEPROM_ERASE_ is not a number"},
        {Replaced(good, "\"DATE_\": \"2011/3/9 14:05:07\"", "\"DATE_\": 2011"), "FW0_/DATE_ is not text"},
        {spoiled([](FwxBuilder& b) { b.fwx.checksum = std::nullopt; b.fwx.omit = {"CHECKSUM_"}; }),
         "FW0_/FWX_/CHECKSUM_ is missing"},
        {Replaced(good, "\"SIZE_\": 700", "\"SIZE_\": \"700\""), "FW0_/FWA_/SIZE_ is not a number"},
        {Replaced(good, "\"FW0_\": {", "\"FW0_\": \"node\", \"X_\": {"), "FW0_ is not an object"},
        {spoiled([](FwxBuilder& b) { b.fwa.checksum = "1FFFFFFFFFFFFFFFFFFFF"; }),
         "FW0_/FWA_/CHECKSUM_ is not a hexadecimal number of at most 8 digits"},
        {spoiled([](FwxBuilder& b) { b.fwa.checksum = "100000000"; }),
         "FW0_/FWA_/CHECKSUM_ is not a hexadecimal number of at most 8 digits"},
        // A negative text wraps around in the conversion: refused on every platform alike.
        {spoiled([](FwxBuilder& b) { b.fwx.checksum = "-1"; }),
         "FW0_/FWX_/CHECKSUM_ is not a hexadecimal number of at most 8 digits"},
    };
    // Each case must be refused with a nonzero code, and FwxRefusalReason must give exactly the
    // expected words for the first failing step.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        CGenerateFwxAlg file;
        RecordingPrompt quiet;
        Env e{&clock, &quiet, &pump};
        EXPECT_FALSE(ReadFwxFile(c.text, nullptr, e, file));
        EXPECT_NE(file.m_nResult, 0);
        EXPECT_EQ(FwxRefusalReason(file), c.reason);
    }
    // The reason is wrapped with the file name, then a CRLF-separated line, then a closing
    // sentence.
    EXPECT_EQ(FwxRefusalText("L4_MAIN_1.05.fwx", "FW0_/TARGET_ is not text"),
              "The file L4_MAIN_1.05.fwx cannot be used:\r\nFW0_/TARGET_ is not text.\r\nNothing was loaded from it.");
}

// Only a regular file no larger than any descriptor file is read; the others are refused before a
// byte is read, so a FIFO cannot block the window.
TEST_F(FwxRead, OnlyRegularFilesOfADescriptorsSizeAreRead)
{
    // An empty path means no FIFO was made, which would leave its case meaningless.
    const std::string fifo = fixture::ScratchFifo("pipe.fwx");
    ASSERT_FALSE(fifo.empty());
    // One byte over kFwxFileLimit, just enough to be refused for its size.
    const std::string huge = fixture::SparseScratchFile("huge.fwx", kFwxFileLimit + 1);
    const std::string missing = fixture::MissingScratchFile("missing.fwx");
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {fifo, "The file pipe.fwx cannot be used:\r\nit is not a regular file.\r\nNothing was loaded from it."},
        {huge, "The file huge.fwx cannot be used:\r\nit is larger than any descriptor file ("
                   + std::to_string(kFwxFileLimit + 1) + " bytes, at most " + std::to_string(kFwxFileLimit)
                   + ").\r\nNothing was loaded from it."},
        {missing, "FILE loading FAIL!!!\r\nFILEPATH = " + missing},
    };
    // Each case must raise exactly one box and leave the text empty; the missing file keeps the
    // older message naming the full path rather than the file name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        RecordingPrompt shown;
        std::string text;
        // ReadFwxText is given only the last path component, which is what the two newer messages
        // show.
        const std::string name = std::filesystem::path(c.path).filename().string();
        EXPECT_FALSE(ReadFwxText(c.path, name, Env{&clock, &shown, &pump}, text));
        EXPECT_EQ(shown.Texts(), std::vector<std::string>{c.message});
        EXPECT_TRUE(text.empty());
    }
}
