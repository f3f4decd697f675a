#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "link/ReplyWait.h"
#include "base/Env.h"
#include "base/Progress.h"
#include "base/TransferCounts.h"
#include "image/ImageSize.h"

class CSerialPort;

// Result codes of a firmware transfer.
namespace result {
inline constexpr uint8_t kWritten = 0xE0;
inline constexpr uint8_t kChecksumError = 0xE1;
inline constexpr uint8_t kWritingError = 0xE2;
inline constexpr uint8_t kEepromErased = 0xE6;
inline constexpr uint8_t kEraseFailed = 0xE7;
inline constexpr uint8_t kOtherFailure = 0xE8;
inline constexpr uint8_t kTargetSilent = 0xE9; // made by the console: no answer before an upload
inline constexpr uint8_t kEmptyImage = 0xEF;
inline constexpr uint8_t kFileFailed = 0xF0;
inline constexpr uint8_t kNoReply = 0x30;       // the preset reply byte
} // namespace result

// Firmware loaders: one class per bootloader generation, each newer one derived from the older.
// Only the most derived CLoader is instantiated; the console picks a generation with a
// class-qualified call such as loader.R7::CLoader::UploadImage(...).
namespace R7 {
class CLoader {
public:
    explicit CLoader(CSerialPort* link = nullptr);
    virtual ~CLoader();
    CLoader(const CLoader&) = delete;
    CLoader& operator=(const CLoader&) = delete;

    // Tells the bootloader to start the written program; no reply. Returns the write result.
    virtual int SendExecute(int target);
    // True when the bootloader answered the handshake.
    virtual bool Handshake(int target);
    // Sends the image block by block; returns a result code.
    virtual uint8_t UploadImage(int target, Progress* progress);

    // Image state (the console and the package reader fill these directly).
    Progress* progressControl = nullptr;
    int eraseAfterWrite = 0;
    std::string imageText;                 // "ERROR" after a failed file load
    std::unique_ptr<uint8_t[]> image;      // kImageCapacity bytes
    int imageLength = 0;
    uint16_t checksum = 0;
    CSerialPort* link = nullptr;           // not owned
    int blockCount = 1;
    std::atomic<int> workerProgress{0};
    std::string workText;
    TransferCounts counts;                 // of the last block transfer
    std::string fileSha256;                // SHA-256 of the file the last load read; empty when none was read

    Env env;                               // clock, prompts, event pump
};
} // namespace R7

namespace R7_X {
class CLoader : public R7::CLoader {
public:
    using R7::CLoader::CLoader;
    // probeFlag null or pointing to 1 (probe mode: block 0 only).
    virtual uint8_t UploadImageProbed(int target, Progress* progress, int* probeFlag);
};
} // namespace R7_X

namespace ANT_J {
class CLoader : public R7_X::CLoader {
public:
    using R7_X::CLoader::CLoader;
    int SendExecute(int target) override;
    bool Handshake(int target) override;
    uint8_t UploadImage(int target, Progress* progress) override;
};
} // namespace ANT_J

namespace ANT_L {
class CLoader : public ANT_J::CLoader {
public:
    using ANT_J::CLoader::CLoader;
    uint8_t UploadImageProbed(int target, Progress* progress, int* probeFlag) override;
    // Three wake-up attempts; true when the third one was answered.
    virtual bool WakeTarget(int target);
};
} // namespace ANT_L

class CLoader : public ANT_L::CLoader {
public:
    using ANT_L::CLoader::CLoader;

    // Image files.
    virtual std::string CheckFileHeader(const std::string& fileContent, int isControllerTarget, int port);
    virtual void LoadFwFile(const std::string& path, int isControllerTarget, int port);
    virtual void LoadRomFile(const std::string& path);
    virtual std::string LoadFirmwareFile(const std::string& path, int isControllerTarget, int port);

    // The link.
    virtual int ClosePort();
    virtual bool OpenPort(int portNumber, int baudRate);

    int SendExecute(int target) override;
    // 0 old bootloader, 1 new bootloader, -1 no answer.
    virtual int IdentifyBootloader(int target, int port);
    // One identification whose late answer, when none came in time, is left on the line for the
    // same request repeated at once; DropLateIdentifyAnswer() then drops it after the last one.
    int IdentifyBootloaderKeepingLate(int target, int port);
    void DropLateIdentifyAnswer();
    virtual uint8_t UploadImageRouted(int target, int port, Progress* progress);

    // Loads an image in its stored (scrambled) form: unscrambles it, sums it, replaces the image.
    void SetImageFromScrambled(const std::string& scrambledImage);
    // Fills the image with plain bytes (zero-filling the rest of the buffer).
    void SetImage(const std::string& plainImage, uint16_t imageChecksum, int erase);
    // Leaves no image (length 0, checksum 0, one block), with imageText as given ("ERROR" after a
    // failed load).
    void ClearImage(const std::string& text);
    // Text of a result code; imageKind -1 means "no kind given".
    static std::string ResultText(uint8_t code, int imageKind = -1);
    // The message for a firmware file that cannot be opened.
    static std::string FileFailedText(const std::string& path);

private:
    int Identify(int target, int port, replies::Late late);
};

// Routing table: processor code by [port][target].
extern const uint8_t kRoutingTable[2][5];
// Processor code of the routing table, or -1 outside the table.
int RoutingCode(int port, int target);

// True when a path names a .fw firmware file (it ends in "fw", in any case); any other file is
// read as a ROM text file.
bool IsFwFilePath(const std::string& path);
