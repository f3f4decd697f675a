#pragma once
#include <optional>
#include <string>
#include <vector>

// Builds .fwp package bytes for tests: plain images become scrambled data sections with their
// entry lines. Fields can be replaced to spoil the file.
struct PackageBuilder {
    struct Entry {
        std::string plain;                   // the plain image
        std::string port = "PC";
        int row = 0;
        std::string kind = "FWA";
        int version100 = 100;                // version x 100 as written in the entry line
        std::optional<unsigned> size;        // size written in the entry line; default the data length
        std::optional<unsigned> checksum;    // checksum written; default the byte sum of the data
        std::optional<std::string> lineText; // replaces the whole entry line (without "\r\n")
        std::optional<size_t> dataBytes;     // bytes of data actually written; default all
        char closing = '}';

        std::string Scrambled() const;
        // An entry of `plain` for the processor `row` on `port`, of `kind`, version x 100.
        static Entry Of(const std::string& plain, const std::string& port, int row, const std::string& kind,
                        int version100)
        {
            Entry e;
            e.plain = plain;
            e.port = port;
            e.row = row;
            e.kind = kind;
            e.version100 = version100;
            return e;
        }
    };

    std::string antenna = "L80";
    int structure = 120;
    std::optional<int> count;                // entry count written; default entries.size()
    std::vector<Entry> entries;
    bool writeData = true;                   // false: the file ends after the entry list

    std::string Bytes() const;
    // Writes the bytes to dir/name and returns the path.
    std::string WriteTo(const std::string& dir, const std::string& name) const;
};

// A plain test image of the given length.
std::string TestImage(size_t length, int seed);
