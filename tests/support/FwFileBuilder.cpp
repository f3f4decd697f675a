/*
 * Builds the contents of scrambled .fw files and ROM text files for tests. It also creates files,
 * missing paths, FIFOs and sparse files in the test's scratch folder.
 */
#include "support/FwFileBuilder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "support/ScratchFolder.h"

namespace fixture {

namespace {
const std::string kMarker = "UVQWKHDVT ENYTARUDVSPP";

std::filesystem::path ScratchFolder() { return scratch::TestFolder(); }
} // namespace

std::string ScrambleFwText(const std::string& hexText)
{
    std::string out(hexText.size(), '\0');
    // Each character is raised by the key character at the same position modulo the key length,
    // wrapping modulo 256, so the output has the input's length.
    for (size_t k = 0; k < hexText.size(); ++k)
        out[k] = static_cast<char>(static_cast<uint8_t>(hexText[k]) + static_cast<uint8_t>(kMarker[k % kMarker.size()]));
    return out;
}

std::string FwFile(const std::string& classPrefix, char eraseFlag, const std::string& plainImage, bool upperCaseHex)
{
    std::string hex;
    hex.reserve(plainImage.size() * 2);
    char digits[3];
    for (char c : plainImage) {
        std::snprintf(digits, sizeof digits, upperCaseHex ? "%02X" : "%02x", static_cast<uint8_t>(c));
        hex += digits;
    }
    // The prefix and the flag stay plain; only the hex text after them is scrambled.
    return classPrefix + eraseFlag + ScrambleFwText(hex);
}

std::string RomToken(unsigned index, uint16_t word)
{
    char token[32];
    // The index is masked to 28 bits so it always fills exactly 7 hex digits; index 18 with word
    // 0xBEEF gives "0000012BEEF".
    std::snprintf(token, sizeof token, "%07X%04X", index & 0xFFFFFFF, static_cast<unsigned>(word));
    return token;
}

std::string RomFile(const std::vector<uint16_t>& words)
{
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
        text += RomToken(static_cast<unsigned>(i), words[i]) + "\r\n";
    return text;
}

std::string WriteScratchFile(const std::string& name, const std::string& bytes)
{
    const auto path = ScratchFolder() / name;
    // Creating the parent folders lets the name include subfolders.
    std::filesystem::create_directories(path.parent_path());
    // Truncation means an earlier file of the same name is overwritten completely.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

std::string MissingScratchFile(const std::string& name)
{
    const auto path = ScratchFolder() / name;
    std::filesystem::remove(path);
    return path.string();
}

std::string ScratchFifo(const std::string& name)
{
    const auto path = ScratchFolder() / name;
    // Any existing entry is removed first, since mkfifo and create_directory fail on an existing
    // path; on failure an empty string is returned.
    std::filesystem::remove(path);
#ifdef _WIN32
    // Windows has no FIFOs among files; a folder of that name is the object there that is not a
    // regular file.
    if (!std::filesystem::create_directory(path))
        return {};
#else
    if (::mkfifo(path.c_str(), 0600) != 0)
        return {};
#endif
    return path.string();
}

std::string SparseScratchFile(const std::string& name, uint64_t size)
{
    const auto path = ScratchFolder() / name;
    { std::ofstream create(path, std::ios::binary | std::ios::trunc); }
    // The file is created empty and then extended, so its whole content reads as zeros.
    std::filesystem::resize_file(path, size);
    return path.string();
}

} // namespace fixture
