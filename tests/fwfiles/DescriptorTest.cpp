/*
 * Tests the firmware descriptors read from cJSON objects. FromJson takes keys in any letter case,
 * reads the checksum as hex and keeps its low 16 bits, and returns a negative code naming the
 * first missing key. Decode of the FWA container yields the exact image and checks its 16-bit sum,
 * while the FWX container pads to whole 256-byte blocks, unscrambles and skips the sum. Other
 * cases cover signatures, impossible sizes, and the node and file levels with their title and
 * structure version. Builders from the support headers produce the JSON, Base64 text and
 * signatures.
 */
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "fwfiles/FwDescriptors.h"
#include "image/Scramble.h"
#include "support/FwxBuilder.h"
#include "support/Recorders.h"

namespace {

// A container read from its JSON text (the container owns the parsed object).
template <typename C>
void Load(C& c, const std::string& json)
{
    // The container keeps the parsed object; on a parse failure ASSERT_NE returns only from this
    // helper, not from the calling test.
    c.m_pJson = cJSON_Parse(json.c_str());
    ASSERT_NE(c.m_pJson, nullptr) << json;
}

// The FWA and the FWX container read from the same JSON text, the FWX one showing its boxes on a
// recording prompt.
struct BothContainers {
    // The prompt is attached before anything is read, so any box the FWX container shows during a
    // later Decode is recorded; fwaRead and fwxRead keep each FromJson code for the test to
    // assert.
    explicit BothContainers(const std::string& json)
    {
        x.m_pPrompt = &prompt;
        Load(a, json);
        Load(x, json);
        fwaRead = a.FromJson();
        fwxRead = x.FromJson();
    }
    CFwaAlg a;
    CFwxAlg x;
    RecordingPrompt prompt;
    int fwaRead = 0;
    int fwxRead = 0;
};

// Bytes vary with position and, through i >> 8, from one 256-byte block to the next; since 11 is
// odd, i * 11 + 1 never repeats within a block, e.g. the first bytes are 1, 12, 23.
std::string Image(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(static_cast<char>(i * 11 + (i >> 8) * 3 + 1));
    return s;
}

} // namespace

TEST(ImageDescriptor, FromJsonStopsAtTheFirstMissingKey)
{
    const struct {
        std::vector<std::string> omit;
        int code;
    } cases[] = {{{}, 0}, {{"CHECKSUM_"}, -2}, {{"SIZE_"}, -3}, {{"BINARY_"}, -4}, {{"SIGNATURE_"}, -5}};
    for (const auto& c : cases) {
        FwxContainer container;
        container.plain = "abc";
        container.checksum = "1A2B";
        container.omit = c.omit;
        CFwaAlg a;
        Load(a, container.Json());
        EXPECT_EQ(a.FromJson(), c.code);
        // Fields before the missing key already hold their values.
        EXPECT_EQ(a.m_nCheckSum, c.code == -2 ? 0 : 0x1A2B);
        EXPECT_EQ(a.m_nSize, c.code == -2 || c.code == -3 ? 0 : 3);
    }
    CFwaAlg none;
    EXPECT_EQ(none.FromJson(), -1);
}

TEST(ImageDescriptor, ReadsKeysWithoutLetterCaseAndChecksumAsHex)
{
    // Only the low 16 bits of the hex text are kept ("12345" gives 0x2345), and a fractional size
    // of 4.9 is read as 4.
    const struct {
        std::string json;
        uint16_t sum;
    } cases[] = {
        {R"({"checksum_":"12345","size_":4,"binary_":"x","signature_":"y"})", 0x2345},
        {R"({"SIGNATURE_":"y","BINARY_":"x","SIZE_":4.9,"CHECKSUM_":"abcd"})", 0xABCD},
        // "%X" takes leading blanks and a "0x" prefix.
        {R"({"CHECKSUM_":"  0x12","SIZE_":4,"BINARY_":"x","SIGNATURE_":"y"})", 0x12},
    };
    for (const auto& c : cases) {
        CFwxAlg x;
        Load(x, c.json);
        EXPECT_EQ(x.FromJson(), 0);
        EXPECT_EQ(x.m_nCheckSum, c.sum);
        EXPECT_EQ(x.m_nSize, 4);
        EXPECT_EQ(x.m_cEncodedBin, "x");
        EXPECT_EQ(x.m_cSignature, "y");
    }
}

TEST(ImageContainer, FwaYieldsTheExactImageAndFwxWholeBlocks)
{
    // The FWX length rounds the size up to a multiple of 256: 1000 gives 1024, 200 gives 256, and
    // 512 stays 512.
    const struct {
        int size;
        size_t fwaLength, fwxLength;
    } cases[] = {{1000, 1000, 1024}, {512, 512, 512}, {200, 200, 256}};
    for (const auto& c : cases) {
        FwxContainer container;
        container.plain = Image(c.size);
        BothContainers both(container.Json());
        auto& [a, x, prompt, fwaRead, fwxRead] = both;
        ASSERT_EQ(fwaRead, 0);
        ASSERT_EQ(fwxRead, 0);
        EXPECT_EQ(a.Decode(), 0);
        EXPECT_EQ(x.Decode(), 0);
        EXPECT_EQ(a.m_cBin, container.plain);
        ASSERT_EQ(x.m_cBin.size(), c.fwxLength) << c.size;
        EXPECT_EQ(x.m_cBin.substr(0, c.size), container.plain);
        // Positions the text does not supply count as zero before unscrambling.
        std::string stored = container.Scrambled();
        stored.resize(c.fwxLength, '\0');
        EXPECT_EQ(x.m_cBin, ScrambleImage(stored, nullptr, nullptr, false));
        EXPECT_TRUE(prompt.shown.empty());
        // Decode publishes its progress in m_nProgress, which is above zero once the decode has
        // run.
        EXPECT_GT(a.m_nProgress.load(), 0);
    }
}

TEST(ImageContainer, FwaChecksIts16BitSumAndFwxDoesNot)
{
    FwxContainer container;
    container.plain = Image(300);
    char text[8];
    // The correct sum as four hex digits, so the first container passes its check.
    std::snprintf(text, sizeof text, "%04x", ByteSum16(container.plain));
    container.checksum = text; // lower-case digits are read as hexadecimal all the same
    CFwaAlg good;
    Load(good, container.Json());
    good.FromJson();
    EXPECT_EQ(good.Decode(), 0);

    container.checksum = "0000";
    CFwaAlg bad;
    CFwxAlg x;
    Load(bad, container.Json());
    Load(x, container.Json());
    bad.FromJson();
    x.FromJson();
    // The buffer is seeded so the test can see that a decode refused for its sum leaves an earlier
    // image in place; the FWX container, having no sum check, decodes the same text.
    bad.m_cBin = "previous";
    EXPECT_EQ(bad.Decode(), -3);
    EXPECT_EQ(bad.m_cBin, "previous");
    EXPECT_EQ(x.Decode(), 0);
}

TEST(ImageContainer, NothingToDecodeOrAnImpossibleSize)
{
    const struct {
        int size;
        int code;
    } cases[] = {{0, -1}, {-5, -3}, {131072 + 1, -3}};
    for (const auto& c : cases) {
        FwxContainer container;
        container.plain = "abcd";
        container.size = c.size;
        BothContainers both(container.Json());
        auto& [a, x, prompt, fwaRead, fwxRead] = both;
        EXPECT_EQ(a.Decode(), c.code) << c.size;
        EXPECT_EQ(x.Decode(), c.code) << c.size;
        EXPECT_TRUE(x.m_cBin.empty());
        EXPECT_TRUE(prompt.shown.empty());
    }
}

TEST(ImageContainer, SignatureIsCaseSensitiveAndFwxShowsItsMismatch)
{
    FwxContainer container;
    container.plain = Image(300);
    std::string signature = TestSignature(container.BinaryText());
    // Flipping bit 0x20 of the first letter swaps its case, so the signature differs from the
    // right one only in letter case.
    const auto letter = signature.find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    ASSERT_NE(letter, std::string::npos);
    signature[letter] ^= 0x20;
    container.signature = signature;

    BothContainers both(container.Json());
    auto& [a, x, prompt, fwaRead, fwxRead] = both;
    // FWA refuses silently with -2; FWX refuses with the same code but shows one OK/Cancel box and
    // sets its error flag, and neither keeps an image.
    EXPECT_EQ(a.Decode(), -2);
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(x.Decode(), -2);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "FWX SIGNATURE ERROR");
    EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::OkCancel);
    EXPECT_TRUE(x.m_bSignatureError);
    EXPECT_TRUE(a.m_cBin.empty());
    EXPECT_TRUE(x.m_cBin.empty());
}

TEST(ImageContainer, SignatureDigestEndsAtItsFirstZeroByte)
{
    // Texts that decode to the same image: decoding stops at the first "=", the tail varies the digest.
    FwxContainer container;
    container.plain = Image(300);
    const std::string base = container.BinaryText() + "=";
    std::string leadingZero, innerZero;
    // A decimal tail after the first "=" leaves the decoded image unchanged but changes the SHA-1
    // digest; up to 100000 tails are tried to find one digest that starts with a zero byte and one
    // with a zero byte further in.
    for (int k = 0; k < 100000 && (leadingZero.empty() || innerZero.empty()); ++k) {
        const std::string candidate = base + std::to_string(k);
        const std::string digest = TestSha1(candidate);
        if (digest[0] == '\0' && leadingZero.empty())
            leadingZero = candidate;
        else if (digest[0] != '\0' && digest.find('\0') != std::string::npos && innerZero.empty())
            innerZero = candidate;
    }
    ASSERT_FALSE(leadingZero.empty());
    ASSERT_FALSE(innerZero.empty());

    // A digest that starts with zero matches an empty signature; with an inner zero the empty
    // signature and the Base64 of all 20 digest bytes both fail, while the signature TestSignature
    // computes matches.
    const struct {
        std::string binary, signature;
        int code;
    } cases[] = {
        {leadingZero, "", 0},
        {innerZero, "", -2},
        {innerZero, TestSignature(innerZero), 0},
        {innerZero, TestBase64(TestSha1(innerZero)), -2}, // the whole 20 bytes are not the signature
    };
    for (const auto& c : cases) {
        container.binary = c.binary;
        container.signature = c.signature;
        CFwaAlg a;
        Load(a, container.Json());
        a.FromJson();
        EXPECT_EQ(a.Decode(), c.code) << c.binary << " / " << c.signature;
        if (c.code == 0) {
            EXPECT_EQ(a.m_cBin, container.plain);
        }
    }
}

TEST(NodeAndFileDescriptors, FromJsonCodesNameTheFirstMissingKey)
{
    const struct {
        std::string omit;
        int nodeCode, fileCode;
    } cases[] = {
        {"", 0, 0},           {"TARGET_", -2, 0},  {"VERSION_", -3, 0}, {"DATE_", -4, 0},
        {"EEPROM_ERASE_", -5, 0}, {"FWA_", -6, 0}, {"FWX_", -7, 0},     {"TITLE_", -1, -2},
        {"STRUCTURE_", -1, -3}, {"PRODUCT_", -1, -4}, {"FW0_", -1, -5},
    };
    for (const auto& c : cases) {
        FwxBuilder b;
        b.target = "GYRO_";
        b.version = "2.5";
        b.eepromErase = 1;
        b.product = "R7_";
        if (!c.omit.empty())
            b.omit = {c.omit};
        CGenerateFwxAlg file;
        file.m_pJson = cJSON_Parse(b.Text().c_str());
        ASSERT_NE(file.m_pJson, nullptr);
        EXPECT_EQ(file.FromJson(), c.fileCode) << c.omit;
        EXPECT_EQ(file.m_cFwn.FromJson(), c.nodeCode) << c.omit;
        if (c.fileCode == 0) {
            EXPECT_EQ(file.m_cProduct, "R7_");
        }
        if (c.nodeCode == 0) {
            EXPECT_EQ(file.m_cFwn.m_cTarget, "GYRO_");
            EXPECT_FLOAT_EQ(file.m_cFwn.m_fVersion, 2.5f);
            EXPECT_EQ(file.m_cFwn.m_cDate, "2011/3/9 14:05:07");
            EXPECT_EQ(file.m_cFwn.m_nEepromErase, 1);
            // A node read in full has also passed the FWX container its object, so that
            // container's FromJson succeeds.
            EXPECT_EQ(file.m_cFwn.m_cFwx.FromJson(), 0);
        }
    }
}

TEST(NodeAndFileDescriptors, TitleAndStructureVersion)
{
    const struct {
        std::string title, structure;
        int code;
    } cases[] = {
        {"fwx_", "1", 0},  {"fwx_", "1.005", 0}, {"fwx_", "0.999", -7}, {"fwx_", "2", -7},
        {"FWX_", "1", -6}, {"fwx_", "1e30", -7},
        // The version is a 32-bit float scaled in float arithmetic: 1.01f x 100 is 101, not 100.999...
        {"fwx_", "1.01", -7}, {"fwx_", "1.0099999", 0},
    };
    for (const auto& c : cases) {
        FwxBuilder b;
        b.title = c.title;
        b.structure = c.structure;
        CGenerateFwxAlg file;
        file.m_pJson = cJSON_Parse(b.Text().c_str());
        EXPECT_EQ(file.FromJson(), c.code) << c.title << " " << c.structure;
        // -7 comes last: the node is already taken.
        EXPECT_EQ(file.m_cFwn.m_pJson != nullptr, c.code == 0 || c.code == -7);
    }
}
