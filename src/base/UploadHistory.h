#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What one upload leaves in the upload history: which file went into which unit, through which
// port, when, and how it ended. Plain values; the console fills it, a history keeps it.
struct UploadRecord {
    std::string timeUtc;      // start of the upload, ISO 8601 UTC ("2025-03-01T14:02:33Z")
    std::string toolVersion;  // "6.80t17"
    std::string host;         // the computer's name
    std::string file;         // the file chosen with TARGET FILE, as given
    std::string fileSha256;   // its SHA-256 in lower-case hex; empty when it could not be read
    std::string version;      // the firmware's version as the slot that was sent holds it ("1.25");
                              // empty when none is known or nothing was sent
    std::string family;       // antenna family label, e.g. "R7/R5"
    std::string targetPort;   // "PC" or "DN"
    std::string target;       // the target processor's name, "Library" for a library
    std::string imageKind;    // "FW/A", "FW/X" or "LIB"
    // Firmware: image length and its ByteSum16 checksum.
    int imageLength = 0;
    uint16_t checksum = 0;
    // Library: version text and the number of pages the image uses.
    std::string libraryVersion;
    int pages = 0;
    int comPort = 0;          // n of COMn
    std::string device;       // the device path COMn stood for when the upload began
    std::string usbSerial;    // the USB adapter's serial number; empty when there is none
    uint8_t resultCode = 0;
    std::string outcome;      // the text the upload window showed at the end
    std::string portGone;     // "COM7 is gone: ..." when the port went away during the upload
    bool success = false;
    bool stopped = false;     // a package run stopped by the engineer before this processor was written
    uint32_t durationMs = 0;
    int packetsSent = 0;      // blocks (firmware) or pages (library) sent, repeats included
    int retries = 0;          // of those, packets sent again after a rejection or a missing reply
    std::string power;        // what the computer ran on as the upload began: "mains" or "battery 30%"
                              // ("battery" when its level is unknown); empty when not known
    // A package run writes one line per processor; each names the package and the run they share.
    // All empty (and 0) for an upload of a single file.
    std::string package;        // the package file as chosen
    std::string packageSha256;  // its SHA-256
    std::string packageVersion; // "3 of 2024-01-31": the package's own version and date
    std::string runId;          // the same on every line of one run of the package
    int runStep = 0;            // this processor's place in the run, from 1
    int runSteps = 0;           // the processors the run was to write
    // The run's processors in its order, each with the images its entry carries ("DN Port ACU Gyro
    // (GYRO): FW/X 3.01 (650 bytes, 4499h)"): every line of a run can tell the whole run.
    std::vector<std::string> runPlan;
};

// Keeps upload records. One history may serve several consoles at once: Append is safe to call
// from several threads, and records never mix.
class UploadHistory {
public:
    virtual ~UploadHistory() = default;
    // Adds the record. When it could not be kept, returns the text to tell the user, but only for
    // the first such failure of this history; later failures return nothing. A history that cannot
    // be written never stops an upload.
    virtual std::optional<std::string> Append(const UploadRecord& record) = 0;
};
