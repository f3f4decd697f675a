/*
 * Builds a library file's text in memory, one CRLF-terminated line at a time, and saves it into
 * the running test's scratch folder. Record helpers stack Numbers lines, and each line takes
 * consecutive values from the shared counter `next`, so the order in which a test calls the
 * helpers decides which values land in which record. Header and GroupedHeader write labelled rows
 * with the fixed constants instead. Write and MissingFile build their paths on
 * scratch::TestFolder, which makes the folder at its first use.
 */
#include "support/IlfBuilder.h"

#include <filesystem>
#include <fstream>

#include "support/ScratchFolder.h"

namespace {
std::filesystem::path ScratchFolder() { return scratch::TestFolder(); }
} // namespace

// Joins `count` counter values with single spaces and moves `next` past them: with next at 5,
// Count(3) gives "5 6 7" and leaves next at 8. Count(0) gives an empty string and leaves the
// counter alone.
std::string IlfBuilder::Count(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += (i ? " " : "") + std::to_string(next++);
    return out;
}

IlfBuilder& IlfBuilder::Line(const std::string& text)
{
    // Every line, the last one included, ends in "\r\n", so the text always ends with a line
    // break.
    m_text += text + "\r\n";
    return *this;
}

IlfBuilder& IlfBuilder::Numbers(int count) { return Line(Count(count)); }

IlfBuilder& IlfBuilder::Header(int formatCode, int version, int entryCount)
{
    Line("LIBRARY FORMAT CODE " + std::to_string(formatCode));
    Line("LIBRARY VERSION NO " + std::to_string(version));
    Line("DATE " + std::to_string(kDate[0]) + " " + std::to_string(kDate[1]) + " " + std::to_string(kDate[2]));
    Line("TABLE SIZE " + std::to_string(kHeaderA));
    Line("ENTRY COUNT " + std::to_string(entryCount));
    return Line("RECORD SIZE " + std::to_string(kHeaderB));
}

IlfBuilder& IlfBuilder::GroupedHeader(int formatCode, int version, int entryCount, int itemsPerGroup, int groupCount)
{
    // The grouped header is the six flat rows plus two more, so a grouped file starts exactly like
    // a flat one.
    Header(formatCode, version, entryCount);
    Line("GROUP SHAPE " + std::to_string(kHeaderC) + " " + std::to_string(itemsPerGroup));
    return Line("GROUP COUNT " + std::to_string(groupCount));
}

IlfBuilder& IlfBuilder::TopCommonBlock()
{
    return Numbers(4).Numbers(4).Numbers(4).Numbers(8).Numbers(7);
}

IlfBuilder& IlfBuilder::TopEntry(const std::string& name)
{
    Numbers(2);
    // The name follows the fifth number of the entry: two come from the line above and three from
    // this line.
    Line(Count(3) + " " + name);
    Numbers(5).Numbers(4).Numbers(4);
    return Numbers(2).Numbers(1);
}

IlfBuilder& IlfBuilder::AntLCommonBlock() { return Numbers(5).Numbers(8).Numbers(8).Numbers(1); }

IlfBuilder& IlfBuilder::AntLEntry(const std::string& name)
{
    // The three leading numbers are taken into `first` before the line is assembled. The operands
    // of + have no fixed evaluation order, so two Count calls in one expression could draw their
    // values in either order.
    const std::string first = Count(3);
    Line(first + " " + name + " " + Count(1));
    return Numbers(4).Numbers(5).Numbers(2);
}

IlfBuilder& IlfBuilder::GroupedEntry(const std::string& name, int lastRow)
{
    const std::string first = Count(1);
    Line(first + " " + name + " " + Count(1));
    return Numbers(6).Numbers(6).Numbers(10).Numbers(10).Numbers(lastRow);
}

IlfBuilder& IlfBuilder::GroupHead(const std::string& text)
{
    Line("GROUP HEAD NO " + Count(1) + " NAME " + text);
    Numbers(1);
    Line("SWEEP LIMIT " + Count(1));
    return Numbers(4).Numbers(4).Numbers(8).Numbers(5).Numbers(7).Numbers(6);
}

IlfBuilder& IlfBuilder::GroupItem(int rows)
{
    Numbers(1).Numbers(3).Numbers(2).Numbers(4);
    // Only a value above 4 adds the two extra lines of 2 and 6 numbers, so any count of 4 or less
    // gives the short item.
    if (rows > 4)
        Numbers(2).Numbers(6);
    return *this;
}

std::string IlfBuilder::Write(const std::string& fileName) const
{
    const auto path = ScratchFolder() / fileName;
    // The trunc mode replaces a file left by an earlier call. The binary mode writes the "\r\n"
    // endings exactly as built, without any newline translation.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << m_text;
    return path.string();
}

std::string IlfBuilder::MissingFile(const std::string& fileName)
{
    const auto path = ScratchFolder() / fileName;
    // Removing a path with no file there only returns false, so this works whether or not the file
    // existed.
    std::filesystem::remove(path);
    return path.string();
}
