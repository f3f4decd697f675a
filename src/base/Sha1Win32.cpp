/*
 * Hashes with CNG by opening the SHA-1 provider, feeding the data to one hash object in chunks and
 * finishing into the digest; the hash is destroyed and the provider closed on every path after a
 * successful open.
 */
#include "base/Sha1.h"

#include <windows.h>
#include <bcrypt.h>

#include <climits>

bool Sha1(const void* data, size_t length, Sha1Digest& digest)
{
    digest.fill(0);
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0)))
        return false;
    bool ok = false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
        ok = true;
        // BCryptHashData takes at most ULONG_MAX bytes per call.
        const auto* bytes = static_cast<const UCHAR*>(data);
        for (size_t done = 0; ok && done < length;) {
            // A buffer over ULONG_MAX bytes takes several calls, while an empty one takes none and
            // still finishes.
            const ULONG chunk = static_cast<ULONG>(length - done > ULONG_MAX ? ULONG_MAX : length - done);
            ok = BCRYPT_SUCCESS(::BCryptHashData(hash, const_cast<UCHAR*>(bytes + done), chunk, 0));
            done += chunk;
        }
        // The result is true only when every chunk and the finish succeeded.
        ok = ok && BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
        ::BCryptDestroyHash(hash);
    }
    ::BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!ok)
        digest.fill(0);
    return ok;
}
