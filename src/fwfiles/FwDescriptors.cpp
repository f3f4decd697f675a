#include "fwfiles/FwDescriptors.h"

#include <cjson/cJSON.h>

#include <cerrno>
#include <cstdlib>

#include "base/Digest.h"
#include "fwfiles/Base64.h"
#include "image/Scramble.h"

namespace {

// The text of a string member.
std::string TextOf(const cJSON* item)
{
    const char* s = item->valuestring;
    return s ? std::string(s) : std::string();
}

// A hexadecimal checksum text: the leading hex number, its low 16 bits kept; text without one
// gives 0. False when the number does not fit 32 bits. It is read as a 64-bit value on every
// platform (unsigned long has 32 bits on Windows), so a negative text such as "-1", which the
// conversion wraps around, is above 0xFFFFFFFF everywhere.
bool HexChecksumOf(const std::string& text, uint16_t& checksum)
{
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 16);
    if (errno == ERANGE || value > 0xFFFFFFFFull)
        return false;
    checksum = static_cast<uint16_t>(value & 0xFFFF);
    return true;
}

// A size a container can carry: the image must fit the loaders' image buffer.
bool IsImageSize(int32_t size) { return size > 0 && size <= kImageCapacity; }

// An integer field from a JSON number: its integer value, limited to the 32-bit range.
int32_t IntOf(const cJSON* item)
{
    const double v = item->valuedouble;
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

} // namespace

bool CFwJsonDesc::HasType(const cJSON* item, const char* key, JsonType type)
{
    bool ok = false;
    switch (type) {
    case JsonType::Text: ok = cJSON_IsString(item) != 0; break;
    case JsonType::Number: ok = cJSON_IsNumber(item) != 0; break;
    case JsonType::Object: ok = cJSON_IsObject(item) != 0; break;
    }
    if (!ok) {
        m_cBadField = key;
        m_nBadType = type;
        m_bBadValue = false;
    }
    return ok;
}

int CFwJsonDesc::Field(const char* key, JsonType type, int missing, cJSON*& item)
{
    item = cJSON_GetObjectItem(m_pJson, key);
    if (!item)
        return missing;
    if (!HasType(item, key, type)) {
        item = nullptr;
        return kWrongType;
    }
    return 0;
}

CFwJsonDesc::~CFwJsonDesc()
{
    if (m_pJson)
        cJSON_Delete(m_pJson);
}

int CFwParent::FromJson()
{
    if (!m_pJson)
        return -1;
    m_cBadField.clear();
    cJSON* item = nullptr;
    if (const int code = Field("CHECKSUM_", JsonType::Text, -2, item))
        return code;
    if (!HexChecksumOf(TextOf(item), m_nCheckSum)) {
        m_cBadField = "CHECKSUM_";
        m_nBadType = JsonType::Text;
        m_bBadValue = true;
        return kWrongType;
    }
    if (const int code = Field("SIZE_", JsonType::Number, -3, item))
        return code;
    m_nSize = IntOf(item);
    if (const int code = Field("BINARY_", JsonType::Text, -4, item))
        return code;
    m_cEncodedBin = TextOf(item);
    if (const int code = Field("SIGNATURE_", JsonType::Text, -5, item))
        return code;
    m_cSignature = TextOf(item);
    return 0;
}

std::string CFwParent::ExpectedSignature()
{
    Sha1Digest digest{};
    const size_t digestLength = Sha1(m_cEncodedBin.data(), m_cEncodedBin.size(), digest) ? digest.size() : 0;
    // The digest is taken as a zero-terminated string of at most 20 bytes.
    size_t used = 0;
    while (used < digestLength && digest[used] != 0)
        ++used;
    return Base64Encode(digest.data(), used, &m_nProgress);
}

int CFwaAlg::Decode()
{
    if (m_nSize == 0)
        return -1;
    if (ExpectedSignature() != m_cSignature)
        return -2;
    if (!IsImageSize(m_nSize))
        return -3;
    const std::string stored = Base64Decode(m_cEncodedBin, m_nSize, &m_nProgress);
    uint16_t sum = 0;
    int progress = m_nProgress;
    std::string plain = ScrambleImage(stored, &sum, &progress, false);
    m_nProgress = progress;
    if (sum != m_nCheckSum)
        return -3;
    m_cBin = std::move(plain);
    return 0;
}

void ShowFwxSignatureError(Prompt& prompt)
{
    prompt.Show(kFwxSignatureErrorText, "", PromptIcon::None, PromptButtons::OkCancel);
}

int CFwxAlg::Decode()
{
    if (m_nSize == 0)
        return -1;
    if (ExpectedSignature() != m_cSignature) {
        m_bSignatureError = true;
        if (m_pPrompt)
            ShowFwxSignatureError(*m_pPrompt); // the answer is not used
        return -2;
    }
    if (!IsImageSize(m_nSize))
        return -3;
    const int n = m_nSize % kBlockSize == 0 ? m_nSize : (m_nSize / kBlockSize + 1) * kBlockSize;
    const std::string stored = Base64Decode(m_cEncodedBin, n, &m_nProgress);
    int progress = m_nProgress;
    std::string plain = ScrambleImage(stored, nullptr, &progress, false);
    m_nProgress = progress;
    m_cBin = std::move(plain);
    return 0;
}

CFwnAlg::~CFwnAlg()
{
    // The containers' objects belong to this node's tree.
    m_cFwa.m_pJson = nullptr;
    m_cFwx.m_pJson = nullptr;
}

int CFwnAlg::FromJson()
{
    if (!m_pJson)
        return -1;
    m_cBadField.clear();
    cJSON* item = nullptr;
    if (const int code = Field("TARGET_", JsonType::Text, -2, item))
        return code;
    m_cTarget = TextOf(item);
    if (const int code = Field("VERSION_", JsonType::Number, -3, item))
        return code;
    m_fVersion = static_cast<float>(item->valuedouble);
    if (const int code = Field("DATE_", JsonType::Text, -4, item))
        return code;
    m_cDate = TextOf(item);
    if (const int code = Field("EEPROM_ERASE_", JsonType::Number, -5, item))
        return code;
    m_nEepromErase = IntOf(item);
    if (const int code = Field("FWA_", JsonType::Object, -6, item))
        return code;
    m_cFwa.m_pJson = item;
    if (const int code = Field("FWX_", JsonType::Object, -7, item))
        return code;
    m_cFwx.m_pJson = item;
    return 0;
}

CGenerateFwxAlg::~CGenerateFwxAlg()
{
    // The node's object belongs to this file's tree.
    m_cFwn.m_pJson = nullptr;
}

int CGenerateFwxAlg::FromJson()
{
    if (!m_pJson)
        return -1;
    m_cBadField.clear();
    cJSON* item = nullptr;
    if (const int code = Field("TITLE_", JsonType::Text, -2, item))
        return code;
    if (TextOf(item) != m_cTitle)
        return -6;
    if (const int code = Field("STRUCTURE_", JsonType::Number, -3, item))
        return code;
    m_fStructure = static_cast<float>(item->valuedouble);
    if (const int code = Field("PRODUCT_", JsonType::Text, -4, item))
        return code;
    m_cProduct = TextOf(item);
    if (const int code = Field("FW0_", JsonType::Object, -5, item))
        return code;
    m_cFwn.m_pJson = item;
    // Only structure 1.00 is understood: the integer part of the version x 100 must be 100.
    const float scaled = m_fStructure * 100.0f;
    if (!(scaled >= 100.0f && scaled < 101.0f))
        return -7;
    return 0;
}
