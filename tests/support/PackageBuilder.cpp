/*
 * Assembles a package as one byte string: a fixed header, one entry line per entry, then each
 * entry's scrambled data inside braces. Entry::Scrambled is recomputed at each use, so an entry
 * line's default size and checksum come from the same bytes its data section writes. Optional
 * fields override what a line states or how much data is written.
 */
#include "support/PackageBuilder.h"

#include <cstdio>
#include <fstream>

#include "image/Scramble.h"

// With seed 1, byte 0 is 17 and byte 1 is 48. The term i >> 8 adds one more for every 256 bytes,
// so a block never repeats the one before it exactly.
std::string TestImage(size_t length, int seed)
{
    std::string image;
    for (size_t i = 0; i < length; ++i)
        image.push_back(static_cast<char>((i * 31 + seed * 17 + (i >> 8)) & 0xFF));
    return image;
}

std::string PackageBuilder::Entry::Scrambled() const { return ScrambleImage(plain, nullptr, nullptr, true); }

std::string PackageBuilder::Bytes() const
{
    std::string out = "Vudadaror " + antenna + " FirmwarePackage Structure " + std::to_string(structure) + "\r\n\r\n";
    out += "Vudadaror FirmwarePackage Version 3\r\n\r\n";
    out += "Date 2024 01 31\r\n\r\n";
    // `count` changes only the number written here, never how many entry lines or data sections
    // follow.
    out += "Num Firmware " + std::to_string(count ? *count : static_cast<int>(entries.size())) + "\r\n\r\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // A replaced line still gets its data section below, because that loop walks every entry.
        if (e.lineText) {
            out += *e.lineText + "\r\n";
            continue;
        }
        const std::string data = e.Scrambled();
        char line[1024];
        std::snprintf(line, sizeof line, "%d %x %X %s %d %s %d\r\n", static_cast<int>(i),
                      e.size ? *e.size : static_cast<unsigned>(data.size()),
                      e.checksum ? *e.checksum : static_cast<unsigned>(ByteSum16(data)), e.port.c_str(), e.row,
                      e.kind.c_str(), e.version100);
        out += line;
    }
    if (!writeData)
        return out;
    for (const Entry& e : entries) {
        const std::string data = e.Scrambled();
        // When dataBytes is set, the data is cut to that length and the closing character is left
        // out. Otherwise the whole data is followed by `closing`.
        out += "\r\n{" + data.substr(0, e.dataBytes ? *e.dataBytes : data.size());
        if (!e.dataBytes)
            out.push_back(e.closing);
    }
    return out;
}

std::string PackageBuilder::WriteTo(const std::string& dir, const std::string& name) const
{
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << Bytes();
    return path;
}
