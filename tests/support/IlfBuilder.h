#pragma once
#include <string>
#include <vector>

// Builds the text of a satellite library file (.ilf) line by line. Record helpers fill their
// numbers from a running counter (1, 2, 3, ...), so every number of a fixture is different and a
// test can tell where each one landed in the page image.
class IlfBuilder {
public:
    // Fixed header numbers (row 3's three numbers, rows 4 and 6, and the first of row 7).
    static constexpr int kDate[3] = {2024, 5, 17};
    static constexpr int kHeaderA = 40;
    static constexpr int kHeaderB = 41;
    static constexpr int kHeaderC = 42;

    // Header rows 1-6 of the flat layouts.
    IlfBuilder& Header(int formatCode, int version, int entryCount);
    // Header rows 1-8 of the layouts with groups.
    IlfBuilder& GroupedHeader(int formatCode, int version, int entryCount, int itemsPerGroup, int groupCount);

    // One line, exactly as given.
    IlfBuilder& Line(const std::string& text);
    // One line of `count` numbers from the counter.
    IlfBuilder& Numbers(int count);

    // Records, numbers from the counter.
    IlfBuilder& TopCommonBlock();                    // 4 4 4 8 7 numbers
    IlfBuilder& TopEntry(const std::string& name);   // 20 numbers and a long, the name after the 5th
    IlfBuilder& AntLCommonBlock();                   // 5 8 8 1 numbers
    IlfBuilder& AntLEntry(const std::string& name);  // 14 numbers and a long, the name after the 3rd
    // lastRow: numbers in the entry's last row (1 or 3).
    IlfBuilder& GroupedEntry(const std::string& name, int lastRow);
    IlfBuilder& GroupHead(const std::string& text);  // 37 numbers, the text after the 1st
    // rows: 4 (R7 layouts) or 6 (ANT_J layout).
    IlfBuilder& GroupItem(int rows);

    const std::string& Text() const { return m_text; }
    // Writes the text into a file of the running test's scratch folder; returns the path.
    std::string Write(const std::string& fileName) const;
    // A path in the scratch folder where no file exists.
    static std::string MissingFile(const std::string& fileName);

    int next = 1; // the counter

private:
    std::string Count(int count);
    std::string m_text;
};
