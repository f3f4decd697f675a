#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/CommonTexts.h"
#include "base/Env.h"
#include "base/Progress.h"
#include "image/FirmwareSlots.h"

// The console's package progress label (template text "Num"): "entry/count" while a package is read.
class PackageLabel {
public:
    virtual ~PackageLabel() = default;
    virtual void SetText(const std::string& text) = 0;
    virtual void Show(bool visible) = 0;
};

// What the package reader works on: the console's firmware slots, its antenna type, its progress
// bar and package progress label (both may be null), and its surroundings.
struct PackageOwner {
    ImageSlots& slots;
    int& antennaType;
    Progress* progress = nullptr;
    PackageLabel* label = nullptr;
    Env env;
};

// Results of LoadPackage.
namespace package {
inline constexpr int kLoaded = 0;
inline constexpr int kCannotOpen = -4095;
inline constexpr int kBadStructureOrPort = -2; // header structure, unknown port word, unreadable line, too many entries
inline constexpr int kBadKind = -1;
inline constexpr int kBadRow = -3;
inline constexpr int kShortData = -4;          // data section missing, short, or larger than an image
inline constexpr int kBadData = -6;            // data section not closed by "}", or checksum mismatch
inline constexpr int kMaxEntries = 10;
inline constexpr size_t kMaxWord = 749;        // longest header or list word taken in one read
} // namespace package

inline constexpr const char* kPackageVersionError = common::kCantReadFile;

// One entry of a package's list.
struct PackageEntry {
    int index = 0;
    int size = 0;
    uint32_t checksum = 0; // ByteSum16 of the stored (scrambled) data section
    int port = 0;          // 0 "PC", 1 "DN"
    int row = 0;           // 0-4
    int kind = 0;          // 0 "FWA", 1 "FWX", 2 "FW", 3 "ROM", 4 "FWP"
    float version = 0.0f;
    std::string data;      // the data section's bytes
};

// What a package's header says of it: the antenna model it was made for, its structure number,
// the package's own version and the date it was made.
struct PackageHeader {
    std::string antenna;  // the model name of the first header line, e.g. "L80"
    int structure = 0;    // 120 or 130
    int version = 0;      // the package version
    int year = 0, month = 0, day = 0;
};

// Reads .fwp package files into the console's firmware slots. A package is loaded whole or not at
// all: every entry is read and checked before any slot, version or the antenna type changes.
class CGeneratePackageDlg {
public:
    explicit CGeneratePackageDlg(PackageOwner owner) : m_owner(owner) {}

    // 0 when loaded, else one of the package:: codes; every failure is shown through the prompt.
    int LoadPackage(const std::string& path);

    // What the last package read successfully held: its header and its entries (their data
    // sections are not kept).
    const PackageHeader& Header() const { return m_header; }
    const std::vector<PackageEntry>& Entries() const { return m_entries; }
    const std::string& Sha256() const { return m_sha256; } // of the package file's bytes

    // The text shown for the last failure (empty after a success).
    const std::string& LastMessage() const { return m_lastMessage; }

    // The antenna type a package file name selects: the text between the last "\" or "/" and the
    // last "_", looked up among the model names; -1 when nothing matches.
    static int AntennaTypeOfPackageName(const std::string& path);

private:
    int Fail(int code, const std::string& message);
    // sha256: of the package file's bytes as they were read.
    void Commit(const std::string& path, const std::string& sha256, const std::vector<PackageEntry>& entries);

    PackageOwner m_owner;
    std::string m_lastMessage;
    PackageHeader m_header;
    std::vector<PackageEntry> m_entries;
    std::string m_sha256;
};
