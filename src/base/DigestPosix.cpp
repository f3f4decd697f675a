// SHA-1 and SHA-256 through OpenSSL's libcrypto.
#include "base/Digest.h"

#include <openssl/evp.h>


bool Sha1(const void* data, size_t length, Sha1Digest& digest)
{
    digest.fill(0);
    unsigned int digestLength = 0;
    // Success needs both a 1 from EVP_Digest and exactly 20 bytes back; anything else zeroes the
    // digest and returns false.
    if (EVP_Digest(data, length, digest.data(), &digestLength, EVP_sha1(), nullptr) == 1 &&
        digestLength == digest.size())
        return true;
    digest.fill(0);
    return false;
}

std::string Sha256Text(const void* data, size_t length)
{
    // EVP_MAX_MD_SIZE fits any OpenSSL digest; only the digestLength bytes written, 32 for
    // SHA-256, are hex-encoded.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(data, length, digest, &digestLength, EVP_sha256(), nullptr) != 1)
        return {};
    return HexText(digest, digestLength);
}
