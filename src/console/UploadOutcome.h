#pragma once
#include <cstdint>
#include <string>

#include "base/TransferCounts.h"

// The image an upload sent, named from where it went out (the firmware slot the bootloader's
// answer chose, or the library) with the provenance its reader gave it.
struct SentImage {
    std::string kind;    // "FW/A", "FW/X" or "LIB"
    std::string file;    // the file as it was chosen
    std::string sha256;  // the digest of the bytes its reader read
    std::string version; // the firmware's version ("1.25"), empty when none is known
    int imageLength = 0; // firmware: bytes and ByteSum16
    uint16_t checksum = 0;
    std::string libraryVersion; // library: its version and used pages
    int pages = 0;
};

// How one UPLOAD ended, decided once where the upload ran; the history, the trace's footer, the
// command line and the window all read this and nothing else.
struct UploadOutcome {
    bool ended = false;   // false until an upload has run to its end
    uint8_t code = 0;     // the result code
    std::string text;     // its text, as the upload window shows it
    bool success = false;
    bool stopped = false; // the engineer stopped the run before this processor was written
    // The image that was to go out once the bootloader had answered (its kind is known even when
    // no packet went out); `image.file` is only to be named as sent when `counts.sent` > 0.
    SentImage image;
    TransferCounts counts; // packets whose write succeeded, and of those the ones sent again
    bool portGone = false; // the port went away during the upload
    uint32_t portGoneAfterMs = 0; // when the upload found it gone, from the upload's start
    uint32_t durationMs = 0;

    bool Sent() const { return counts.sent > 0; }
};
