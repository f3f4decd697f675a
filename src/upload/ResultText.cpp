/*
 * Turns a one-byte loader result code into the message shown to the user, adding a retry hint to
 * each failure; the empty-image message names the file extension chosen by the image kind.
 */
#include <cstdio>

#include "base/CommonTexts.h"
#include "upload/Loader.h"

namespace {
constexpr const char* kWrittenText = "The uploaded program is successfully written.";
constexpr const char* kRetryText = "Please retry to upload....";
constexpr const char* kUnknownText = "Unknown Error!";
constexpr const char* kEmptyImageFormat = "The firmware file of target processor(%s) is empty";
} // namespace

std::string CLoader::ResultText(uint8_t code, int imageKind)
{
    switch (code) {
    case result::kWritten:
    case result::kEepromErased:
        return kWrittenText;
    case result::kChecksumError:
        return std::string("The uploading FAIL!!! Check Sum Error") + kRetryText;
    case result::kWritingError:
        return std::string("The uploading FAIL!!! Writing Error\r\n") + kRetryText;
    case result::kEraseFailed:
        return std::string("EEPROM erasing FAIL!!!") + kRetryText;
    case result::kEmptyImage: {
        // A negative kind gives no text at all; kind 0 names ".fw", and any other non-negative
        // kind names ".fwx".
        if (imageKind < 0)
            return "";
        // The format with the longer ".fwx" comes to about 54 characters, well inside 96, so
        // snprintf never cuts it.
        char text[96];
        std::snprintf(text, sizeof text, kEmptyImageFormat, imageKind == 0 ? ".fw" : ".fwx");
        return text;
    }
    case result::kFileFailed:
        return common::kFileLoadingFail;
    default:
        return kUnknownText; // 0xE8, 0xE9, 0x30 (no reply) and every unlisted byte
    }
}

// Hands the path to the shared common text.
std::string CLoader::FileFailedText(const std::string& path)
{
    return common::FileFailedText(path);
}
