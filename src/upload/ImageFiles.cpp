#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "base/Clock.h"
#include "base/Digest.h"
#include "base/FileRead.h"
#include "base/Format.h"
#include "image/Scramble.h"
#include "upload/ImageFileTexts.h"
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
// The largest file of each kind: a .fw file is its header and two hex digits per image byte; a ROM
// file holds at most 65534 words, each in a token of 11 or more characters, and 64 characters per
// word (token and the white space after it) is far more than any ROM file uses.
constexpr uint64_t kFwFileLimit = kFwHeaderLength + 2 * static_cast<uint64_t>(kImageCapacity);
constexpr uint64_t kRomFileLimit = 65534ull * 64;

const std::string kError = "ERROR";

// White space as the hex pairs have always been read: it ends or precedes a digit.
bool IsHexTextSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Plain bytes of the scrambled hex text of a .fw file; workerProgress follows the work. The plain
// text may hold only hex digits and white space: `badAt` receives the index of the first other
// character (std::string::npos when there is none), and the decode stops there.
std::string DecodeFwBody(const std::string& body, std::atomic<int>& progress, uint16_t& sum, size_t& badAt)
{
    badAt = std::string::npos;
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
        for (size_t i = k; i < k + 2 && i < text.size(); ++i)
            if (!IsHexDigit(text[i]) && !IsHexTextSpace(text[i])) {
                badAt = i;
                sum = 0;
                return {};
            }
        // Up to two hex digits; an odd last digit is a byte by itself, a pair of white space is 0.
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
    ClearImage("");

    auto refuse = [&](const std::string& text) {
        env.prompt->Show(text, "ERROR", PromptIcon::Stop, PromptButtons::Ok);
        imageText = kError;
    };
    fileSha256.clear();
    std::string content;
    // A .fw file is read only when no one else has it open (no sharing).
    const FileReadResult read = ReadInputFile(path, kFwFileLimit, content, FileSharing::None);
    switch (read.outcome) {
    case FileRead::Read:
        fileSha256 = Sha256Text(content.data(), content.size());
        break;
    case FileRead::CannotOpen:
        env.prompt->Show(FileFailedText(path), "", PromptIcon::None, PromptButtons::Ok);
        imageText = kError;
        return;
    case FileRead::NotRegular:
        refuse(Format(image_file_text::kNotRegularFile, path.c_str()));
        return;
    case FileRead::TooLarge:
        refuse(Format(image_file_text::kFwImageTooLarge, path.c_str()));
        return;
    }
    const std::string body = CheckFileHeader(content, isControllerTarget, port);
    if (body == kError) {
        imageText = kError;
        return;
    }
    // An empty file (or one of only its header) has nothing to send: refused here, when the file
    // is chosen, not at UPLOAD or after EXECUTE has opened the port.
    if (body.empty()) {
        refuse(Format(image_file_text::kFwNoImage, path.c_str()));
        return;
    }
    if ((body.size() + 1) / 2 > static_cast<size_t>(kImageCapacity)) {
        refuse(Format(image_file_text::kFwImageTooLarge, path.c_str()));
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
    // The worker is joined on every way out of this function, also when showing progress throws.
    std::atomic<bool> finished{false};
    std::string decoded;
    uint16_t sum = 0;
    size_t badAt = std::string::npos;
    std::jthread worker([&] {
        decoded = DecodeFwBody(workText, workerProgress, sum, badAt);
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
    if (badAt != std::string::npos) {
        refuse(Format(image_file_text::kFwNotHex, kFwHeaderLength + badAt, path.c_str()));
        return;
    }

    SetImage(decoded, sum, eraseAfterWrite);
}

void CLoader::LoadRomFile(const std::string& path)
{
    fileSha256.clear();
    std::string content;
    const FileReadResult read = ReadInputFile(path, kRomFileLimit, content);
    if (read.outcome == FileRead::Read)
        fileSha256 = Sha256Text(content.data(), content.size());
    if (read.outcome != FileRead::Read) {
        if (read.outcome == FileRead::CannotOpen)
            env.prompt->Show(image_file_text::kRomNotFound, "", PromptIcon::None, PromptButtons::Ok);
        else if (read.outcome == FileRead::NotRegular)
            env.prompt->Show(Format(image_file_text::kNotRegularFile, path.c_str()), "ERROR", PromptIcon::Stop,
                             PromptButtons::Ok);
        else
            env.prompt->Show(Format(image_file_text::kRomFileTooLarge, static_cast<unsigned long long>(read.size),
                                    static_cast<unsigned long long>(kRomFileLimit), path.c_str()),
                             "ERROR", PromptIcon::Stop, PromptButtons::Ok);
        ClearImage(kError);
        return;
    }
    if (progressControl)
        progressControl->SetRange(0, 256);
    ClearImage("");

    // A refused file leaves no image and marks the load as failed, so that nothing can be uploaded
    // until a file loads.
    auto refuse = [&](const std::string& text) {
        env.prompt->Show(text, "ERROR", PromptIcon::Stop, PromptButtons::Ok);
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
            refuse(Format(image_file_text::kRomBadToken, words + 1));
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
        refuse(Format(image_file_text::kRomTooManyWords, static_cast<unsigned>(words - 1)));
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
