// SHA-1 and SHA-256 through Windows' own CNG (BCrypt), so the Windows build needs no crypto
// library.
#include "base/Digest.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>

namespace {

// One hash object of a CNG algorithm, released on every way out.
class Hash {
public:
    // Opens the algorithm provider, then a hash object on it; if either fails, its handle stays
    // null, so Ready reports false and the destructor closes only what was opened.
    explicit Hash(LPCWSTR algorithmId)
    {
        if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&m_algorithm, algorithmId, nullptr, 0))) {
            m_algorithm = nullptr;
            return;
        }
        if (!BCRYPT_SUCCESS(::BCryptCreateHash(m_algorithm, &m_hash, nullptr, 0, nullptr, 0, 0)))
            m_hash = nullptr;
    }
    ~Hash()
    {
        if (m_hash != nullptr)
            ::BCryptDestroyHash(m_hash);
        if (m_algorithm != nullptr)
            ::BCryptCloseAlgorithmProvider(m_algorithm, 0);
    }
    // Copying is deleted because both copies would destroy the same handles.
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    bool Ready() const { return m_hash != nullptr; }

    // BCryptHashData takes at most ULONG_MAX bytes per call.
    bool Add(const void* data, size_t length)
    {
        const auto* bytes = static_cast<const UCHAR*>(data);
        for (size_t done = 0; done < length;) {
            // Input longer than ULONG_MAX bytes, possible where size_t is 64-bit, is fed in
            // pieces: 5 GiB goes as 4294967295 bytes and then the remaining 1073741825.
            const ULONG chunk = static_cast<ULONG>(length - done > ULONG_MAX ? ULONG_MAX : length - done);
            // The const_cast is there only because BCryptHashData takes a non-const input pointer.
            if (!BCRYPT_SUCCESS(::BCryptHashData(m_hash, const_cast<UCHAR*>(bytes + done), chunk, 0)))
                return false;
            done += chunk;
        }
        return true;
    }

    bool Finish(uint8_t* digest, size_t length)
    {
        // The output length must equal the algorithm's digest size, 20 for SHA-1 and 32 for
        // SHA-256, which is what both callers pass.
        return BCRYPT_SUCCESS(::BCryptFinishHash(m_hash, digest, static_cast<ULONG>(length), 0));
    }

private:
    BCRYPT_ALG_HANDLE m_algorithm = nullptr;
    BCRYPT_HASH_HANDLE m_hash = nullptr;
};

} // namespace

bool Sha1(const void* data, size_t length, Sha1Digest& digest)
{
    // Zeroed before and after the attempt, so a failure at any step leaves no partial bytes.
    digest.fill(0);
    Hash hash(BCRYPT_SHA1_ALGORITHM);
    if (hash.Ready() && hash.Add(data, length) && hash.Finish(digest.data(), digest.size()))
        return true;
    digest.fill(0);
    return false;
}

std::string Sha256Text(const void* data, size_t length)
{
    Hash hash(BCRYPT_SHA256_ALGORITHM);
    uint8_t digest[32];
    // A failure at any step, from opening the provider to finishing, gives an empty string; the
    // Hash destructor releases the handles either way.
    if (!hash.Ready() || !hash.Add(data, length) || !hash.Finish(digest, sizeof digest))
        return {};
    return HexText(digest, sizeof digest);
}
