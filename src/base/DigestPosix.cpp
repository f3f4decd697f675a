// SHA-1 and SHA-256 through OpenSSL's libcrypto.
#include "base/Digest.h"
#include "base/FileRead.h"

#include <openssl/evp.h>


bool Sha1(const void* data, size_t length, Sha1Digest& digest)
{
    digest.fill(0);
    unsigned int digestLength = 0;
    if (EVP_Digest(data, length, digest.data(), &digestLength, EVP_sha1(), nullptr) == 1 &&
        digestLength == digest.size())
        return true;
    digest.fill(0);
    return false;
}

std::optional<std::string> FileSha256(const std::string& path, uint64_t limit)
{
    std::string content;
    if (ReadInputFile(path, limit, content).outcome != FileRead::Read)
        return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    return HexText(digest, length);
}
