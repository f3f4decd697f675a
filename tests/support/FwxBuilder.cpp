/*
 * Produces .fwx test text. Each container becomes JSON members holding a byte-sum checksum, the
 * size, the Base64 of the scrambled image and a signature derived from that Base64. FwxBuilder
 * nests two containers under an FW0_ node. Optional fields override the computed values, the omit
 * lists drop members, and lowerCaseKeys lowercases the names.
 */
#include "support/FwxBuilder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "base/Digest.h"
#include "image/Scramble.h"

std::string TestBase64(const std::string& bytes)
{
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = 0;
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        for (size_t j = 0; j < 3; ++j)
            group = (group << 8) | (j < n ? static_cast<uint8_t>(bytes[i + j]) : 0);
        for (size_t j = 0; j < 4; ++j)
            out.push_back(j <= n ? abc[(group >> (18 - 6 * j)) & 0x3F] : '=');
    }
    return out;
}

std::string TestSha1(const std::string& text)
{
    Sha1Digest digest{};
    Sha1(text.data(), text.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string TestSignature(const std::string& base64Text)
{
    const std::string digest = TestSha1(base64Text);
    // The digest is cut at its first zero byte; if there is none, find gives npos and the whole
    // digest is used.
    return TestBase64(digest.substr(0, std::min(digest.find('\0'), digest.size())));
}

std::string FwxContainer::Scrambled() const
{
    std::string image = plain;
    if (padToBlocks && image.size() % 256 != 0)
        image.resize((image.size() / 256 + 1) * 256, '\0');
    return ScrambleImage(image, nullptr, nullptr, true);
}

std::string FwxContainer::BinaryText() const { return binary ? *binary : TestBase64(Scrambled()); }

namespace {

std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        // Only quotes and backslashes are escaped; every other character passes through unchanged.
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

bool Omitted(const std::vector<std::string>& omit, const std::string& key)
{
    return std::find(omit.begin(), omit.end(), key) != omit.end();
}

// Writes "key": value members, in the given order, leaving out the omitted ones.
std::string Members(const std::vector<std::pair<std::string, std::string>>& members,
                    const std::vector<std::string>& omit, bool lowerCase)
{
    std::string out = "{";
    for (const auto& [key, value] : members) {
        // Omission matches the key as given, before any lowercasing.
        if (Omitted(omit, key))
            continue;
        std::string name = key;
        if (lowerCase)
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        // Once any member has been written, the buffer is longer than the opening brace, so
        // separators go only between members.
        if (out.size() > 1)
            out += ",\r\n";
        out += Quote(name) + ": " + value;
    }
    return out + "}";
}

std::string ContainerJson(const FwxContainer& c, bool lowerCase)
{
    char sum[8];
    // The default checksum and size come from the plain image, not from the padded one.
    std::snprintf(sum, sizeof sum, "%04X", ByteSum16(c.plain));
    const std::string binary = c.BinaryText();
    return Members({{"CHECKSUM_", Quote(c.checksum ? *c.checksum : sum)},
                    {"SIZE_", std::to_string(c.size ? *c.size : static_cast<int>(c.plain.size()))},
                    {"BINARY_", Quote(binary)},
                    {"SIGNATURE_", Quote(c.signature ? *c.signature : TestSignature(binary))}},
                   c.omit, lowerCase);
}

} // namespace

std::string FwxContainer::Json() const { return ContainerJson(*this, false); }

FwxBuilder::FwxBuilder()
{
    std::string image;
    // The default bytes are i * 13 + 5 truncated to eight bits.
    for (int i = 0; i < 700; ++i)
        image.push_back(static_cast<char>(i * 13 + 5));
    fwa.plain = image;
    fwx.plain = image;
    fwx.padToBlocks = true;
}

std::string FwxBuilder::Text() const
{
    // The VERSION_ and STRUCTURE_ values are inserted unquoted, as raw text. The builder's omit
    // list applies at both levels but not inside the containers, which use their own lists.
    const std::string node = Members({{"TARGET_", Quote(target)},
                                      {"VERSION_", version},
                                      {"DATE_", Quote(date)},
                                      {"EEPROM_ERASE_", std::to_string(eepromErase)},
                                      {"FWA_", ContainerJson(fwa, lowerCaseKeys)},
                                      {"FWX_", ContainerJson(fwx, lowerCaseKeys)}},
                                     omit, lowerCaseKeys);
    return Members({{"TITLE_", Quote(title)}, {"STRUCTURE_", structure}, {"PRODUCT_", Quote(product)}, {"FW0_", node}},
                   omit, lowerCaseKeys);
}
