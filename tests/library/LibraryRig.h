#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "library/EEPROMLoader.h"
#include "support/FakeDevice.h"
#include "support/IlfBuilder.h"
#include "support/Recorders.h"
#include "support/VirtualClock.h"

// The library loader families, as the console picks them.
enum class Family { Top, AntL, AntJ, R7, R7Q };

inline const char* FamilyName(Family f)
{
    switch (f) {
    case Family::Top: return "Top";
    case Family::AntL: return "AntL";
    case Family::AntJ: return "AntJ";
    case Family::R7: return "R7";
    case Family::R7Q: return "R7Q";
    }
    return "?";
}

// One library loader on a fake device, a virtual clock and recorders.
struct LibraryRig {
    VirtualClock clock;
    RecordingPrompt prompt;
    CountingPump pump;
    RecordingProgress progress;
    FakeDevice dev{clock};
    CEEPROMLoader lib;

    LibraryRig()
    {
        lib.env.clock = &clock;
        lib.env.prompt = &prompt;
        lib.env.pump = &pump;
        lib.m_pSerial = &dev;
        dev.Open("COM1", 57600, 1);
    }

    void Load(Family f, const std::string& path)
    {
        switch (f) {
        case Family::Top: lib.CEEPROMLoader::LoadFile(path); break;
        case Family::AntL: lib.ANT_L::CEEPROMLoader::LoadFile(path); break;
        case Family::AntJ: lib.ANT_J::CEEPROMLoader::LoadFile(path); break;
        case Family::R7: lib.R7::CEEPROMLoader::LoadFile(path); break;
        case Family::R7Q: lib.R7Q::CEEPROMLoader::LoadFile(path); break;
        }
    }
    uint8_t Upload(Family f)
    {
        switch (f) {
        case Family::Top: return lib.CEEPROMLoader::UploadPages(&progress);
        case Family::AntL: return lib.ANT_L::CEEPROMLoader::UploadPages(&progress);
        case Family::AntJ: return lib.ANT_J::CEEPROMLoader::UploadPages(&progress);
        case Family::R7: return lib.R7::CEEPROMLoader::UploadPages(&progress);
        case Family::R7Q: return lib.R7Q::CEEPROMLoader::UploadPages(&progress);
        }
        return 0;
    }
    uint8_t WritePage(Family f, int address, const uint8_t* data)
    {
        switch (f) {
        case Family::Top: return lib.CEEPROMLoader::WritePage(address, data);
        case Family::AntL: return lib.ANT_L::CEEPROMLoader::WritePage(address, data);
        case Family::AntJ: return lib.ANT_J::CEEPROMLoader::WritePage(address, data);
        case Family::R7: return lib.R7::CEEPROMLoader::WritePage(address, data);
        case Family::R7Q: return lib.R7Q::CEEPROMLoader::WritePage(address, data);
        }
        return 0;
    }

    // The used pages, in page order, one after the other.
    std::vector<uint8_t> UsedImage() const
    {
        std::vector<uint8_t> out;
        for (int i = 0; i < CEEPROMLoader::kPageCount; ++i)
            if (lib.PageUsed(i))
                out.insert(out.end(), lib.Page(i), lib.Page(i) + CEEPROMLoader::kPageSize);
        return out;
    }
    std::vector<uint8_t> Page(int i) const { return {lib.Page(i), lib.Page(i) + CEEPROMLoader::kPageSize}; }
};

// A small library that the family reads whole with this format code: one entry, and one group
// with one item in the layouts that have groups.
inline std::string SmallLibrary(Family f, int formatCode, const std::string& fileName, int version = 310)
{
    IlfBuilder b;
    switch (f) {
    case Family::Top: b.Header(formatCode, version, 1).TopCommonBlock().TopEntry("SAT01"); break;
    case Family::AntL: b.Header(formatCode, version, 1).AntLCommonBlock().AntLEntry("SAT01"); break;
    case Family::AntJ:
    case Family::R7:
    case Family::R7Q: {
        const bool wide = f == Family::AntJ ? formatCode != 110 : formatCode == 150;
        b.GroupedHeader(formatCode, version, 1, 1, 1).GroupedEntry("SAT01", wide ? 3 : 1).GroupHead("ABC");
        b.GroupItem(f == Family::AntJ ? 6 : 4);
        break;
    }
    }
    return b.Write(fileName);
}

// The format code each family reads without a refusal.
inline int NativeCode(Family f)
{
    switch (f) {
    case Family::Top: return 300;
    case Family::AntL: return 200;
    case Family::AntJ: return 110;
    case Family::R7: return 100;
    case Family::R7Q: return 150;
    }
    return 0;
}

// The image a library should give, written record by record. Like IlfBuilder it counts
// 1, 2, 3, ... so that Next(n) expects the numbers the builder wrote in the same place.
struct ExpectedImage {
    std::vector<uint8_t> bytes;
    int next = 1;

    ExpectedImage& Word(int value)
    {
        bytes.push_back(static_cast<uint8_t>(value >> 8));
        bytes.push_back(static_cast<uint8_t>(value));
        return *this;
    }
    ExpectedImage& Next(int count)
    {
        for (int i = 0; i < count; ++i)
            Word(next++);
        return *this;
    }
    ExpectedImage& NextLong()
    {
        const int v = next++;
        bytes.insert(bytes.end(), {0, 0, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        return *this;
    }
    ExpectedImage& Skip(int count)
    {
        next += count;
        return *this;
    }
    ExpectedImage& Raw(const std::string& text)
    {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    ExpectedImage& Bytes(std::initializer_list<uint8_t> values)
    {
        bytes.insert(bytes.end(), values);
        return *this;
    }
    ExpectedImage& Fill(int count, uint8_t value)
    {
        bytes.insert(bytes.end(), static_cast<size_t>(count), value);
        return *this;
    }
    // A name field: its characters, then zero bytes up to the width.
    ExpectedImage& Name(const std::string& name, int width)
    {
        return Raw(name).Fill(width - static_cast<int>(name.size()), 0);
    }
    // The header of a flat layout (a grouped one adds GroupRows).
    ExpectedImage& Header(int formatCode, int version, int entryCount)
    {
        return Word(formatCode).Word(version).Word(IlfBuilder::kDate[0]).Word(IlfBuilder::kDate[1])
            .Word(IlfBuilder::kDate[2]).Word(IlfBuilder::kHeaderA)
            .Word(entryCount).Word(IlfBuilder::kHeaderB);
    }
    ExpectedImage& GroupRows(int itemsPerGroup, int groupCount)
    {
        return Word(IlfBuilder::kHeaderC).Word(itemsPerGroup).Word(groupCount);
    }
    // Zeros to the end of the page being filled (a whole zero page when a page was just filled).
    ExpectedImage& EndPage()
    {
        const size_t page = CEEPROMLoader::kPageSize;
        bytes.resize((bytes.size() / page + 1) * page, 0);
        return *this;
    }
};
