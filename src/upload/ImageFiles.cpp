#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "base/Clock.h"
#include "image/Scramble.h"
#include "upload/Loader.h"

// Loading an image from a .fw firmware file or a ROM text file. A load parses into a new buffer
// and replaces the image only when the whole file was good; a refused load leaves no image.
namespace {

// The marker key that scrambles the hex text of a .fw file.
constexpr char kFwMarker[] = "UVQWKHDVT ENYTARUDVSPP";
constexpr size_t kFwMarkerLength = sizeof kFwMarker - 1; // 22 bytes, no terminator
constexpr size_t kFwHeaderLength = 4;                     // class prefix and erase flag
constexpr int kRomWordLimit = 65535;                      // this many words or more are refused
constexpr size_t kRomWordOffset = 7;                      // characters 8-11 of a token
constexpr size_t kRomWordDigits = 4;

const std::string kError = "ERROR";

bool ReadWholeFile(const std::string& path, std::string& content)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Plain bytes of the scrambled hex text of a .fw file; workerProgress follows the work.
std::string DecodeFwBody(const std::string& body, std::atomic<int>& progress, uint16_t& sum)
{
    progress = 0;
    std::string text(body.size(), '\0');
    for (size_t k = 0; k < body.size(); ++k) {
        text[k] = static_cast<char>(static_cast<uint8_t>(body[k]) - static_cast<uint8_t>(kFwMarker[k % kFwMarkerLength]));
        progress = static_cast<int>(k);
    }
    std::string bytes;
    bytes.reserve((text.size() + 1) / 2);
    uint32_t total = 0;
    for (size_t k = 0; k < text.size(); k += 2) {
        // Up to two hex digits; an odd last digit is a byte by itself, a pair that is no number is 0.
        const char pair[3] = {text[k], k + 1 < text.size() ? text[k + 1] : '\0', '\0'};
        const uint8_t byte = static_cast<uint8_t>(std::strtol(pair, nullptr, 16));
        bytes.push_back(static_cast<char>(byte));
        total += byte;
        progress = static_cast<int>(k);
    }
    sum = static_cast<uint16_t>(total);
    return bytes;
}

bool IsUpperHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool IsRomToken(const std::string& token)
{
    if (token.size() < kRomWordOffset + kRomWordDigits)
        return false;
    for (size_t i = 0; i < kRomWordDigits; ++i)
        if (!IsUpperHexDigit(token[kRomWordOffset + i]))
            return false;
    return true;
}

} // namespace

std::string CLoader::CheckFileHeader(const std::string& fileContent, int isControllerTarget, int port)
{
    const std::string prefix = fileContent.substr(0, 3);
    const char* refusal = nullptr;
    if (port == 0) {
        if (prefix == "ACU" && isControllerTarget)
            refusal = "The selected file is not the target file for CONTROLLER";
        else if (prefix == "CTR" && isControllerTarget != 1)
            refusal = "The selected file is not the target file for ACU";
    } else if (port == 1) {
        if (prefix == "CTR")
            refusal = "The selected file is not the target file for ACU";
    }
    if (refusal) {
        env.prompt->Show(refusal, "ERROR", PromptIcon::Stop, PromptButtons::Ok);
        return kError;
    }
    eraseAfterWrite = fileContent.size() > 3 && fileContent[3] == '1' ? 1 : 0;
    return fileContent.size() > kFwHeaderLength ? fileContent.substr(kFwHeaderLength) : std::string();
}

void CLoader::LoadFwFile(const std::string& path, int isControllerTarget, int port)
{
    imageText.clear();
    checksum = 0;
    imageLength = 0;
    blockCount = 1;

    std::string content;
    if (!ReadWholeFile(path, content)) {
        env.prompt->Show(FileFailedText(path), "", PromptIcon::None,
                         PromptButtons::Ok);
        imageText = kError;
        return;
    }
    const std::string body = CheckFileHeader(content, isControllerTarget, port);
    if (body == kError) {
        imageText = kError;
        return;
    }
    if ((body.size() + 1) / 2 > static_cast<size_t>(kImageCapacity)) {
        env.prompt->Show("FILE CANNOT BE LOADED.\r\nTHE FIRMWARE IMAGE IS LARGER THAN 131072 BYTES.\r\nFILEPATH = " + path,
                         "ERROR", PromptIcon::Stop, PromptButtons::Ok);
        imageText = kError;
        return;
    }

    const int upper = static_cast<int>(body.size());
    if (progressControl) {
        progressControl->Show(true);
        progressControl->SetRange(0, upper);
        progressControl->SetPos(0);
    }
    workText = body;

    // The decode runs on a worker so that the window stays alive; this thread only shows its progress.
    std::atomic<bool> finished{false};
    std::string decoded;
    uint16_t sum = 0;
    std::thread worker([&] {
        decoded = DecodeFwBody(workText, workerProgress, sum);
        finished = true;
    });
    while (!finished) {
        env.clock->SleepMs(1);
        if (progressControl)
            progressControl->SetPos(workerProgress);
        env.pump->Pump();
        std::this_thread::yield();
    }
    worker.join();
    if (progressControl) {
        progressControl->SetPos(upper);
        progressControl->SetPos(0);
    }

    SetImage(decoded, sum, eraseAfterWrite);
}

void CLoader::LoadRomFile(const std::string& path)
{
    std::string content;
    if (!ReadWholeFile(path, content)) {
        env.prompt->Show("FILE NOT FOUND!!!", "", PromptIcon::None, PromptButtons::Ok);
        imageText = kError;
        imageLength = 0;
        checksum = 0;
        blockCount = 1;
        return;
    }
    if (progressControl)
        progressControl->SetRange(0, 256);
    imageText.clear();
    checksum = 0;
    imageLength = 0;
    blockCount = 1;

    // A refused file leaves no image. A malformed token also marks the load as failed; a file with
    // too many words only empties the image, so that an upload attempt reports the empty image.
    auto refuse = [&](const std::string& text, bool markFailed) {
        env.prompt->Show(text, "ERROR", PromptIcon::Stop, PromptButtons::Ok);
        if (markFailed)
            imageText = kError;
        if (progressControl)
            progressControl->SetPos(0);
    };

    std::istringstream tokens(content);
    std::string bytes;
    bytes.reserve(kImageCapacity);
    uint32_t sum = 0;
    int words = 0;
    std::string token;
    for (;;) {
        env.pump->Pump();
        if (!(tokens >> token))
            break;
        if (!IsRomToken(token)) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "FILE CANNOT BE LOADED.\r\nWORD %d OF THE FILE HAS NO HEX WORD AT CHARACTERS 8-11.",
                          words + 1);
            refuse(text, true);
            return;
        }
        const auto word = static_cast<uint16_t>(std::strtoul(token.substr(kRomWordOffset, kRomWordDigits).c_str(), nullptr, 16));
        const uint8_t low = static_cast<uint8_t>(word & 0xFF);
        const uint8_t high = static_cast<uint8_t>(word >> 8);
        // Words beyond the buffer are counted (the file is refused below) but never stored.
        if (bytes.size() + 2 <= static_cast<size_t>(kImageCapacity)) {
            bytes.push_back(static_cast<char>(low));
            bytes.push_back(static_cast<char>(high));
        }
        sum += low + high;
        ++words;
        if (words % 16 == 0 && progressControl)
            progressControl->SetPos(words * 2 / 256);
    }

    if (words >= kRomWordLimit) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "FILE CANNOT BE LOADED.\r\nFILE SIZE IS TOO LARGE TO UPLOADING.\r\nLOADING ADDRESS : 0x0000 - 0x%04X",
                      static_cast<unsigned>(words - 1));
        refuse(text, false);
        return;
    }
    SetImage(bytes, static_cast<uint16_t>(sum), eraseAfterWrite);
    if (progressControl)
        progressControl->SetPos(0);
}

bool IsFwFilePath(const std::string& path)
{
    return path.size() >= 2 && std::tolower(static_cast<unsigned char>(path[path.size() - 2])) == 'f'
           && std::tolower(static_cast<unsigned char>(path[path.size() - 1])) == 'w';
}

std::string CLoader::LoadFirmwareFile(const std::string& path, int isControllerTarget, int port)
{
    if (IsFwFilePath(path))
        LoadFwFile(path, isControllerTarget, port);
    else
        LoadRomFile(path);
    return imageText;
}
