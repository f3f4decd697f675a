/*
 * Hashes the whole buffer in one EVP_Digest call with libcrypto's SHA-1.
 */
#include "base/Sha1.h"

#include <openssl/evp.h>

bool Sha1(const void* data, size_t length, Sha1Digest& digest)
{
    digest.fill(0);
    unsigned int digestLength = 0;
    if (EVP_Digest(data, length, digest.data(), &digestLength, EVP_sha1(), nullptr) == 1 &&
        digestLength == digest.size())
        return true;
    // A false result, including a digest of the wrong length, always comes with the digest zeroed.
    digest.fill(0);
    return false;
}
