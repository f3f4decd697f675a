// skymont-mksamples: writes a small set of firmware, container, package and library files with
// fixed content, for trying the tool against the simulated ACU and for end-to-end tests.
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/Scramble.h"
#include "sim/samples/ContainerText.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::string; // raw bytes; zero bytes allowed

// Firmware-like content that depends only on the seed.
Bytes MakeImage(uint32_t seed, size_t length)
{
    // The string starts zero-filled so that every position exists before the loop overwrites it. A
    // zero length returns an empty image.
    Bytes image(length, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < length; ++i) {
        // Linear congruential step that wraps modulo 2^32 in unsigned arithmetic. Each byte is
        // bits 16-23 of the new state. For example, seed 1 gives x = 0x41C67EA6, so x >> 16 =
        // 0x41C6 and the byte is 0xC6.
        x = x * 1103515245u + 12345u;
        image[i] = static_cast<char>(x >> 16);
    }
    return image;
}

// Formats into a 256-byte stack buffer. snprintf cuts longer output and still ends it with a zero
// byte, so the returned string is at most 255 characters.
std::string Format(const char* format, auto... args)
{
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

using sample::Base64;
using sample::Signature;

bool Write(const fs::path& path, const std::string& content)
{
    // trunc replaces an existing file of the same name. binary keeps the \r\n pairs and zero bytes
    // exactly as given.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // A failed open leaves the stream failed too, so this single test after the insertion covers
    // both the open and the write.
    if (!out) {
        std::fprintf(stderr, "skymont-mksamples: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// .fw: class prefix, erase flag, then the image as upper-case hex text, each character raised by
// the 22-byte marker.
std::string FwFile(const std::string& prefix, bool erase, const Bytes& image)
{
    // The marker has 22 characters plus the terminator. The loop below cycles through them with k
    // % 22.
    static constexpr char kMarker[] = "UVQWKHDVT ENYTARUDVSPP";
    std::string hex;
    // Each byte becomes two hex digits, so the body is twice the image length: the 1000-byte image
    // gives 2000 characters.
    for (char c : image)
        hex += Format("%02X", static_cast<uint8_t>(c));
    std::string body(hex.size(), '\0');
    for (size_t k = 0; k < hex.size(); ++k)
        body[k] = static_cast<char>(static_cast<uint8_t>(hex[k]) + static_cast<uint8_t>(kMarker[k % 22]));
    // The prefix is followed directly by one '1' or '0' for the erase flag and then the body, with
    // no separator.
    return prefix + (erase ? '1' : '0') + body;
}

// ROM text: one word per token, its four hex digits at token positions 8-11, low byte first.
std::string RomFile(const Bytes& image)
{
    std::string text;
    // The loop needs both bytes of a pair, so an odd last byte is not written. 400 bytes give 200
    // lines.
    for (size_t i = 0; i + 1 < image.size(); i += 2) {
        const unsigned word = static_cast<uint8_t>(image[i]) | static_cast<uint8_t>(image[i + 1]) << 8;
        // The word index is i / 2, in six hex digits. Bytes 0x34, 0x12 at i = 0 give
        // "000000:1234".
        text += Format("%06X:%04X\r\n", static_cast<unsigned>(i / 2), word);
    }
    return text;
}

std::string ContainerJson(const Bytes& plain, size_t size, const char* indent)
{
    // The scrambled form of plain is what gets encoded. The checksum on the next line is taken
    // from plain itself, not from the scrambled bytes.
    const std::string encoded = Base64(ScrambleImage(plain, nullptr, nullptr, true));
    std::string json = "{\n";
    json += std::string(indent) + "  \"CHECKSUM_\": \"" + Format("%04X", ByteSum16(plain)) + "\",\n";
    // The size comes from the caller rather than from plain, so a padded image can report its
    // unpadded length.
    json += std::string(indent) + "  \"SIZE_\": " + std::to_string(size) + ",\n";
    json += std::string(indent) + "  \"BINARY_\": \"" + encoded + "\",\n";
    // The signature covers exactly the Base64 text stored in BINARY_. indent prefixes every line
    // after the first, because the opening brace sits on the caller's key line.
    json += std::string(indent) + "  \"SIGNATURE_\": \"" + Signature(encoded) + "\"\n";
    json += std::string(indent) + "}";
    return json;
}

// .fwx: the file descriptor with one node; FWA holds the old-bootloader image at its exact length,
// FWX the new-bootloader image padded with 0xFF to whole blocks (its size is the unpadded one).
std::string FwxFile(const std::string& product, const std::string& target, double version, bool erase,
                    const Bytes& fwa, const Bytes& fwx)
{
    Bytes padded = fwx;
    // 900 bytes leave 132 over a block, so 124 bytes of 0xFF bring the image to 1024. Sizes of
    // 1280 and 512 are already whole blocks and stay unchanged; an empty image also stays empty.
    if (padded.size() % 256 != 0)
        padded.append(256 - padded.size() % 256, '\xFF');
    std::string json = "{\n";
    json += "  \"TITLE_\": \"fwx_\",\n";
    json += "  \"STRUCTURE_\": 1,\n";
    json += "  \"PRODUCT_\": \"" + product + "\",\n";
    json += "  \"FW0_\": {\n";
    json += "    \"TARGET_\": \"" + target + "\",\n";
    // %f prints six decimals, so 1.05 appears as 1.050000.
    json += "    \"VERSION_\": " + Format("%f", version) + ",\n";
    json += "    \"DATE_\": \"2024/1/31 12:00:00\",\n";
    json += "    \"EEPROM_ERASE_\": " + std::string(erase ? "1" : "0") + ",\n";
    json += "    \"FWA_\": " + ContainerJson(fwa, fwa.size(), "    ") + ",\n";
    // The FWX checksum and binary come from the padded bytes, but its SIZE_ is fwx.size().
    json += "    \"FWX_\": " + ContainerJson(padded, fwx.size(), "    ") + "\n";
    json += "  }\n}\n";
    return json;
}

// Port 0 is written as "PC" and any other value as "DN". version100 is written as a decimal
// integer, for example 105.
struct PackageEntry {
    int port;
    int row;
    const char* kind; // "FWA" or "FWX"
    int version100;
    Bytes plain;
};

// .fwp: text header and entry list, then each scrambled image between "\r\n{" and "}".
std::string PackageFile(const std::string& model, const std::vector<PackageEntry>& entries)
{
    std::string file = "Vudadaror " + model + " FirmwarePackage Structure 130\r\n\r\n";
    file += "Vudadaror FirmwarePackage Version 3\r\n\r\n";
    file += "Date 2024 01 31\r\n\r\n";
    file += "Num Firmware " + std::to_string(entries.size()) + "\r\n\r\n";
    std::vector<Bytes> sections;
    for (size_t i = 0; i < entries.size(); ++i) {
        const PackageEntry& e = entries[i];
        // The scrambled sections are kept first so that each list line can give their size and sum
        // before any section is appended.
        sections.push_back(ScrambleImage(e.plain, nullptr, nullptr, true));
        // The index is decimal, the section size lower-case hex (1200 bytes would read 4b0), and
        // the 16-bit sum upper-case hex. These are the scrambled bytes' size and sum, not the
        // plain image's.
        file += Format("%d %x %X %s %d %s %d\r\n", static_cast<int>(i), static_cast<unsigned>(sections.back().size()),
                       static_cast<unsigned>(ByteSum16(sections.back())), e.port == 0 ? "PC" : "DN", e.row, e.kind,
                       e.version100);
    }
    for (const Bytes& section : sections)
        file += "\r\n{" + section + "}";
    return file;
}

// Library text writers: one row per line, values that depend only on their position.
struct Rows {
    std::ostringstream out;
    // next is never reset, so values keep counting across every call on one Rows. Each value
    // depends on its position in the whole file.
    int next = 1;
    void Numbers(int count)
    {
        for (int i = 0; i < count; ++i) {
            // The value lies in -200..1000. next = 1 gives 37 - 200 = -163, and next = 40 gives
            // 1480 % 1201 - 200 = 79.
            out << (i ? " " : "") << (next * 37 % 1201 - 200);
            ++next;
        }
        out << "\r\n";
    }
    void Line(const std::string& text) { out << text << "\r\n"; }
};

// Six names, chosen by e % 6, so entry 6 reuses the first name.
const char* const kSatellites[] = {"ASTRA1", "HOTBIRD", "EUTELSAT28", "THOR", "HISPASAT", "INTELSAT"};

void HeaderRows(Rows& r, int format, int version, int headerA, int entries, int headerB)
{
    r.Line("Library Format Code " + std::to_string(format));
    r.Line("Library Version Number " + std::to_string(version));
    r.Line("Date 2024 1 31");
    r.Line("Header Size " + std::to_string(headerA));
    r.Line("Entry Count " + std::to_string(entries));
    r.Line("Block Size " + std::to_string(headerB));
}

// Layout of the JN, LN and X/L7/L5 ACUs (format code 300).
std::string TopLibrary(int entries)
{
    Rows r;
    HeaderRows(r, 300, 301, 52, entries, 54);
    for (int i = 0; i < 3; ++i)
        r.Numbers(4);
    r.Numbers(8);
    r.Numbers(7);
    // Each entry takes seven lines, and the shared counter carries on from the header rows.
    for (int e = 0; e < entries; ++e) {
        r.Numbers(2);
        // For e = 1 this line reads "1 101 180 HOTBIRD".
        r.out << "1 " << 100 + e << " " << 130 + e * 50 << " " << kSatellites[e % 6] << "\r\n";
        r.Numbers(5);
        r.Numbers(4);
        r.Numbers(4);
        // For e = 2 the first value is 11724690.
        r.out << 11700000 + e * 12345 << " " << e << "\r\n";
        r.Numbers(1);
    }
    return r.out.str();
}

// Layout of the L4 ACU (format code 200).
std::string AntLLibrary(int entries)
{
    Rows r;
    HeaderRows(r, 200, 202, 42, entries, 44);
    r.Numbers(5);
    r.Numbers(8);
    r.Numbers(8);
    r.Numbers(1);
    for (int e = 0; e < entries; ++e) {
        // For e = 4 the second value is 192 - 120 = 72.
        r.out << e + 1 << " " << 192 - e * 30 << " 1 " << kSatellites[e % 6] << " " << e << "\r\n";
        r.Numbers(4);
        r.out << 10700000 + e * 23456 << " 1 0 22 0\r\n";
        r.Numbers(2);
    }
    return r.out.str();
}

// Layouts with groups: R7/R5 (format code 100) and J4/J7 (format code 110).
std::string GroupLibrary(bool antJ, int entries, int groups, int itemsPerGroup)
{
    Rows r;
    // antJ selects format 110, version 205 and block size 86; otherwise 100, 203 and 82. The
    // header size is 80 in both cases.
    HeaderRows(r, antJ ? 110 : 100, antJ ? 205 : 203, 80, entries, antJ ? 86 : 82);
    r.Line("Group Size " + std::to_string(antJ ? 36 : 20) + " " + std::to_string(itemsPerGroup));
    r.Line("Group Count " + std::to_string(groups));
    for (int e = 0; e < entries; ++e) {
        r.out << e + 1 << " " << kSatellites[e % 6] << " " << 192 - e * 30 << "\r\n";
        r.Numbers(6);
        r.Numbers(6);
        r.Numbers(10);
        r.Numbers(10);
        r.Numbers(1);
    }
    for (int g = 0; g < groups; ++g) {
        r.out << "Group Head No " << g + 1 << " Name G" << g + 1 << "\r\n";
        r.Numbers(1);
        r.out << "Item Count " << itemsPerGroup << "\r\n";
        r.Numbers(4);
        r.Numbers(4);
        r.Numbers(8);
        r.Numbers(5);
        r.Numbers(7);
        r.Numbers(6);
        // Each item adds four rows, and two more in the J layout.
        for (int i = 0; i < itemsPerGroup; ++i) {
            r.Numbers(1);
            r.Numbers(3);
            r.Numbers(2);
            r.Numbers(4);
            if (antJ) {
                r.Numbers(2);
                r.Numbers(6);
            }
        }
    }
    return r.out.str();
}

} // namespace

int main(int argc, char** argv)
{
    // Help is printed when the argument count is wrong or when the single argument asks for it.
    if (argc != 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
        std::fprintf(stderr,
                     "usage: skymont-mksamples OUTDIR\n"
                     "Writes sample files with fixed content into OUTDIR (created when missing):\n"
                     "  ACU_LP_MAIN_1.05.fw      L4 ACU main processor, no EEPROM erase, 1000 bytes\n"
                     "  CTR_L4_PCU_2.10.fw       L4 pedestal controller (PCU), EEPROM erase, 600 bytes\n"
                     "  ACU_BP_J4_MAIN_1.25.fw   R7/R5 ACU, 700 bytes\n"
                     "  SAMPLE_MAIN.rom          ROM text, 400 bytes\n"
                     "  L4_MAIN_1.05.fwx         containers for the L family (FWA 1000 bytes, FWX 900)\n"
                     "  XSERIES_MAIN_2.00.fwx    containers for the X family (FWA 1500 bytes, FWX 1280)\n"
                     "  R7_MAIN_1.30.fwx         containers for the R7 family (FWA 800 bytes, FWX 512)\n"
                     "  L80_240131.fwp           L4 package: PC MAIN FWA and FWX, PC PCU FWA\n"
                     "  Z60HD_241201.fwp         J4/J7 package: DN GYRO FWA and FWX, PC PCU FWA, PC MAIN FWA and FWX\n"
                     "  XSERIES_LIB.ilf          library, format 300 (JN, LN, X/L7/L5 layout), 4 entries\n"
                     "  LSERIES_LIB.ilf          library, format 200 (L4 layout), 5 entries\n"
                     "  JSERIES_LIB.ilf          library, format 110 (J4/J7 layout), 3 entries, 2 groups\n"
                     "  R7_SERIES_LIB.ilf        library, format 100 (R7/R5 layout), 3 entries, 2 groups\n"
                     "  SAMPLES.txt              each firmware image's length and 16-bit byte sum\n");
        // An explicit help request exits with 0; a wrong argument count exits with 2.
        return argc == 2 ? 0 : 2;
    }
    const fs::path dir = argv[1];
    std::error_code error;
    // The error_code overload reports failure without throwing. A directory that already exists is
    // not an error.
    fs::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "skymont-mksamples: cannot create %s: %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }

    std::string manifest;
    auto note = [&manifest](const std::string& file, const std::string& what, const Bytes& image) {
        manifest += Format("%s %s bytes=%u sum=%04X\n", file.c_str(), what.c_str(), static_cast<unsigned>(image.size()),
                           ByteSum16(image));
    };
    // Results are combined with &= so that every file is still attempted after an earlier write
    // fails.
    bool ok = true;

    // Each image has its own seed, so the images differ from each other but come out identical on
    // every run.
    const Bytes lMain = MakeImage(1, 1000);
    const Bytes lPcu = MakeImage(2, 600);
    const Bytes r7Main = MakeImage(3, 700);
    const Bytes rom = MakeImage(4, 400);
    ok &= Write(dir / "ACU_LP_MAIN_1.05.fw", FwFile("ACU", false, lMain));
    note("ACU_LP_MAIN_1.05.fw", "image", lMain);
    ok &= Write(dir / "CTR_L4_PCU_2.10.fw", FwFile("CTR", true, lPcu));
    note("CTR_L4_PCU_2.10.fw", "image", lPcu);
    ok &= Write(dir / "ACU_BP_J4_MAIN_1.25.fw", FwFile("ACU", false, r7Main));
    note("ACU_BP_J4_MAIN_1.25.fw", "image", r7Main);
    ok &= Write(dir / "SAMPLE_MAIN.rom", RomFile(rom));
    note("SAMPLE_MAIN.rom", "image", rom);

    struct Fwx {
        const char* file;
        const char* product;
        double version;
        uint32_t seed;
        size_t fwaSize, fwxSize;
    };
    for (const Fwx& f : {Fwx{"L4_MAIN_1.05.fwx", "L_", 1.05, 10, 1000, 900},
                         Fwx{"XSERIES_MAIN_2.00.fwx", "X_", 2.00, 20, 1500, 1280},
                         Fwx{"R7_MAIN_1.30.fwx", "R7_", 1.30, 30, 800, 512}}) {
        const Bytes fwa = MakeImage(f.seed, f.fwaSize);
        // The FWX image uses seed + 1 so that it differs from the FWA image of the same container.
        const Bytes fwx = MakeImage(f.seed + 1, f.fwxSize);
        ok &= Write(dir / f.file, FwxFile(f.product, "MAIN_", f.version, false, fwa, fwx));
        note(f.file, "FWA", fwa);
        // The manifest records the padded FWX, matching the bytes the container's checksum covers.
        // This padding repeats FwxFile's, so the two must change together.
        Bytes padded = fwx;
        if (padded.size() % 256 != 0)
            padded.append(256 - padded.size() % 256, '\xFF');
        note(f.file, "FWX", padded);
    }

    const std::vector<PackageEntry> entries = {{0, 0, "FWA", 105, MakeImage(40, 1200)},
                                               {0, 0, "FWX", 105, MakeImage(41, 1280)},
                                               {0, 1, "FWA", 210, MakeImage(42, 700)}};
    ok &= Write(dir / "L80_240131.fwp", PackageFile("L80", entries));
    for (const PackageEntry& e : entries)
        note("L80_240131.fwp", Format("%s:%d:%s", e.port == 0 ? "PC" : "DN", e.row, e.kind), e.plain);

    // A J4/J7 package with processors on both ports: the gyro on the DN Port, the PCU and the ACU
    // main processor on the PC Port.
    const std::vector<PackageEntry> j4Entries = {{1, 0, "FWA", 300, MakeImage(50, 600)},
                                                 {1, 0, "FWX", 300, MakeImage(51, 768)},
                                                 {0, 1, "FWA", 210, MakeImage(52, 700)},
                                                 {0, 0, "FWA", 125, MakeImage(53, 1100)},
                                                 {0, 0, "FWX", 125, MakeImage(54, 1024)}};
    ok &= Write(dir / "Z60HD_241201.fwp", PackageFile("Z60HD", j4Entries));
    for (const PackageEntry& e : j4Entries)
        note("Z60HD_241201.fwp", Format("%s:%d:%s", e.port == 0 ? "PC" : "DN", e.row, e.kind), e.plain);

    ok &= Write(dir / "XSERIES_LIB.ilf", TopLibrary(4));
    ok &= Write(dir / "LSERIES_LIB.ilf", AntLLibrary(5));
    // The J library has 3 entries and 2 groups of one item each. The R7 library below has two
    // items per group.
    ok &= Write(dir / "JSERIES_LIB.ilf", GroupLibrary(true, 3, 2, 1));
    ok &= Write(dir / "R7_SERIES_LIB.ilf", GroupLibrary(false, 3, 2, 2));
    // The manifest is written last so that it holds every note. It is written even when an earlier
    // write failed.
    ok &= Write(dir / "SAMPLES.txt", manifest);
    // Exits with 1 if any single write failed.
    return ok ? 0 : 1;
}
