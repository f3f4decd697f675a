#pragma once
#include <optional>
#include <string>
#include <vector>

// Builds .fwx descriptor texts for tests: a plain image becomes a scrambled, Base64-encoded and
// signed container. Every field can be replaced or left out to spoil the file.
struct FwxContainer {
    std::string plain;                       // the plain image
    bool padToBlocks = false;                // scramble the image zero-padded to whole 256-byte blocks
    std::optional<std::string> checksum;     // "CHECKSUM_"; default "%04X" of the plain image's byte sum
    std::optional<int> size;                 // "SIZE_"; default the plain image's length
    std::optional<std::string> binary;       // "BINARY_"; default Base64 of the scrambled image
    std::optional<std::string> signature;    // "SIGNATURE_"; default the signature of the binary text
    std::vector<std::string> omit;           // keys left out, e.g. "SIZE_"

    // The scrambled image that "BINARY_" carries by default.
    std::string Scrambled() const;
    std::string BinaryText() const;
    std::string Json() const;
};

struct FwxBuilder {
    std::string title = "fwx_";
    std::string structure = "1";             // number text of "STRUCTURE_"
    std::string product = "L_";
    std::string target = "MAIN_";
    std::string version = "1.050000";        // number text of "VERSION_"
    std::string date = "2011/3/9 14:05:07";
    int eepromErase = 0;
    FwxContainer fwa;
    FwxContainer fwx;
    std::vector<std::string> omit;           // file or node keys left out, e.g. "TITLE_", "DATE_"
    bool lowerCaseKeys = false;              // write every key in lower case

    FwxBuilder();                            // a small valid image in both containers
    std::string Text() const;
};

// Independent helpers for expected values.
std::string TestBase64(const std::string& bytes);
// SHA-1 of the text, cut before the digest's first zero byte, in Base64.
std::string TestSignature(const std::string& base64Text);
// The raw SHA-1 digest of a text.
std::string TestSha1(const std::string& text);
