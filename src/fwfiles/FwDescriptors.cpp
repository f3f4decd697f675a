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
    const cJSON* item = cJSON_GetObjectItem(m_pJson, "CHECKSUM_");
    if (!item)
        return -2;
    if (!HasType(item, "CHECKSUM_", JsonType::Text))
        return kWrongType;
    if (!HexChecksumOf(TextOf(item), m_nCheckSum)) {
        m_cBadField = "CHECKSUM_";
        m_nBadType = JsonType::Text;
        m_bBadValue = true;
        return kWrongType;
    }
    item = cJSON_GetObjectItem(m_pJson, "SIZE_");
    if (!item)
        return -3;
    if (!HasType(item, "SIZE_", JsonType::Number))
        return kWrongType;
    m_nSize = IntOf(item);
    item = cJSON_GetObjectItem(m_pJson, "BINARY_");
    if (!item)
        return -4;
    if (!HasType(item, "BINARY_", JsonType::Text))
        return kWrongType;
    m_cEncodedBin = TextOf(item);
    item = cJSON_GetObjectItem(m_pJson, "SIGNATURE_");
    if (!item)
        return -5;
    if (!HasType(item, "SIGNATURE_", JsonType::Text))
        return kWrongType;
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
    const cJSON* item = cJSON_GetObjectItem(m_pJson, "TARGET_");
    if (!item)
        return -2;
    if (!HasType(item, "TARGET_", JsonType::Text))
        return kWrongType;
    m_cTarget = TextOf(item);
    item = cJSON_GetObjectItem(m_pJson, "VERSION_");
    if (!item)
        return -3;
    if (!HasType(item, "VERSION_", JsonType::Number))
        return kWrongType;
    m_fVersion = static_cast<float>(item->valuedouble);
    item = cJSON_GetObjectItem(m_pJson, "DATE_");
    if (!item)
        return -4;
    if (!HasType(item, "DATE_", JsonType::Text))
        return kWrongType;
    m_cDate = TextOf(item);
    item = cJSON_GetObjectItem(m_pJson, "EEPROM_ERASE_");
    if (!item)
        return -5;
    if (!HasType(item, "EEPROM_ERASE_", JsonType::Number))
        return kWrongType;
    m_nEepromErase = IntOf(item);
    cJSON* object = cJSON_GetObjectItem(m_pJson, "FWA_");
    if (!object)
        return -6;
    if (!HasType(object, "FWA_", JsonType::Object))
        return kWrongType;
    m_cFwa.m_pJson = object;
    object = cJSON_GetObjectItem(m_pJson, "FWX_");
    if (!object)
        return -7;
    if (!HasType(object, "FWX_", JsonType::Object))
        return kWrongType;
    m_cFwx.m_pJson = object;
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
    const cJSON* item = cJSON_GetObjectItem(m_pJson, "TITLE_");
    if (!item)
        return -2;
    if (!HasType(item, "TITLE_", JsonType::Text))
        return kWrongType;
    if (TextOf(item) != m_cTitle)
        return -6;
    item = cJSON_GetObjectItem(m_pJson, "STRUCTURE_");
    if (!item)
        return -3;
    if (!HasType(item, "STRUCTURE_", JsonType::Number))
        return kWrongType;
    m_fStructure = static_cast<float>(item->valuedouble);
    item = cJSON_GetObjectItem(m_pJson, "PRODUCT_");
    if (!item)
        return -4;
    if (!HasType(item, "PRODUCT_", JsonType::Text))
        return kWrongType;
    m_cProduct = TextOf(item);
    cJSON* object = cJSON_GetObjectItem(m_pJson, "FW0_");
    if (!object)
        return -5;
    if (!HasType(object, "FW0_", JsonType::Object))
        return kWrongType;
    m_cFwn.m_pJson = object;
    // Only structure 1.00 is understood: the integer part of the version x 100 must be 100.
    const float scaled = m_fStructure * 100.0f;
    if (!(scaled >= 100.0f && scaled < 101.0f))
        return -7;
    return 0;
}
