#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "base/Prompt.h"

struct cJSON;

// The JSON type a descriptor field must have.
enum class JsonType { Text, Number, Object };

// Every level of a .fwx descriptor file is read by a descriptor object that holds one JSON
// object (m_pJson) and fills its own typed fields from it with FromJson.
//
// Ownership: a descriptor deletes the JSON tree it holds when destroyed. A descriptor whose object
// is a member of its parent's object does not own it: the parent clears the child's m_pJson before
// the child is destroyed, so that only the top object deletes the tree.
class CFwJsonDesc {
public:
    CFwJsonDesc() = default;
    CFwJsonDesc(const CFwJsonDesc&) = delete;
    CFwJsonDesc& operator=(const CFwJsonDesc&) = delete;
    virtual ~CFwJsonDesc();

    // Reads the fields from m_pJson; 0 or a small negative code naming the first missing key, or
    // kWrongType for a field whose value is of the wrong JSON type (m_cBadField names it).
    virtual int FromJson() = 0;

    // A field of the wrong JSON type (or a checksum too large to be read): the file cannot say what
    // it means, so it is refused rather than read as empty text or 0.
    static constexpr int kWrongType = -8;

    cJSON* m_pJson = nullptr;
    // After kWrongType: the key, the type it must have, and whether it had that type but a value
    // that cannot be read.
    std::string m_cBadField;
    JsonType m_nBadType = JsonType::Text;
    bool m_bBadValue = false;

protected:
    // True when the item has the type; otherwise records the key in m_cBadField.
    bool HasType(const cJSON* item, const char* key, JsonType type);
    // The member `key` of this descriptor's object into `item`, when it is there with the type
    // `type`: 0. Otherwise `missing` when it is not there, kWrongType (the key recorded as by
    // HasType) when it has another type, and item is null.
    int Field(const char* key, JsonType type, int missing, cJSON*& item);
};

// One firmware image as carried in a container: checksum, size, the Base64 text of the scrambled
// image, its signature, and the plain image once decoded.
class CFwCommonDesc {
public:
    CFwCommonDesc() = default;
    CFwCommonDesc(const CFwCommonDesc&) = delete;
    CFwCommonDesc& operator=(const CFwCommonDesc&) = delete;

    // Verifies and decodes m_cEncodedBin into m_cBin; 0 or a negative code.
    virtual int Decode() = 0;
    virtual ~CFwCommonDesc() = default;

    uint16_t m_nCheckSum = 0;
    int32_t m_nSize = 0;
    std::string m_cBin;
    // Percentage of the codec step running on this record: written by the decoding thread, read by
    // the thread that shows the progress bar.
    std::atomic<int> m_nProgress{0};
    std::string m_cEncodedBin;
    std::string m_cSignature;
};

// An image container: "CHECKSUM_", "SIZE_", "BINARY_", "SIGNATURE_".
class CFwParent : public CFwCommonDesc, public CFwJsonDesc {
public:
    // 0, or -1 (no object), -2 "CHECKSUM_", -3 "SIZE_", -4 "BINARY_", -5 "SIGNATURE_" missing,
    // kWrongType. Each field is assigned as soon as its key is found with the right type.
    int FromJson() override;

    // The signature text expected for m_cEncodedBin: the SHA-1 digest of the text, cut before its
    // first zero byte, in Base64 (progress into m_nProgress).
    std::string ExpectedSignature();
};

// The container of the image for an old bootloader: exact length, checksum verified.
class CFwaAlg : public CFwParent {
public:
    // 0; -1 nothing to decode (size 0); -2 signature mismatch (silent); -3 checksum mismatch or a
    // size that cannot be an image (m_cBin is then left unchanged).
    int Decode() override;
};

// The container of the image for a new bootloader: padded to whole 256-byte blocks, checksum not
// verified, a signature mismatch is shown to the user.
class CFwxAlg : public CFwParent {
public:
    // 0; -1 nothing to decode (size 0); -2 signature mismatch; -3 a size that cannot be an image.
    int Decode() override;

    // Where the signature error is shown. Null: only recorded in m_bSignatureError, for a reader
    // that decodes on another thread and shows the message on its own thread afterwards.
    Prompt* m_pPrompt = &DefaultPrompt();
    // Set by Decode when the signature did not match.
    bool m_bSignatureError = false;
};

// The text and buttons of the signature error box.
inline constexpr const char* kFwxSignatureErrorText = "FWX SIGNATURE ERROR";
void ShowFwxSignatureError(Prompt& prompt);

// The firmware node: target, version, date, erase flag and the two image containers.
class CFwnAlg : public CFwJsonDesc {
public:
    ~CFwnAlg() override;
    // 0; -1 no object; -2 "TARGET_", -3 "VERSION_", -4 "DATE_", -5 "EEPROM_ERASE_", -6 "FWA_",
    // -7 "FWX_" missing; kWrongType.
    int FromJson() override;

    std::string m_cTarget = "unknown";
    float m_fVersion = 0.0f;
    std::string m_cDate;
    int32_t m_nEepromErase = 0;
    CFwaAlg m_cFwa;
    CFwxAlg m_cFwx;
};

// The file level of a .fwx file.
class CGenerateFwxAlg : public CFwJsonDesc {
public:
    ~CGenerateFwxAlg() override;
    // 0; -1 no object; -2 "TITLE_" missing; -6 title not "fwx_"; -3 "STRUCTURE_", -4 "PRODUCT_",
    // -5 "FW0_" missing; kWrongType; -7 structure version not 1.00.
    int FromJson() override;

    std::string m_cTitle = "fwx_";
    float m_fStructure = 1.0f;
    std::string m_cProduct = "unknown";
    CFwnAlg m_cFwn;
    int32_t m_nResult = 0;
};
