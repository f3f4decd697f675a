/*
 * Loads a package file holding several scrambled firmware images into the owner's image slots.
 * LoadPackage reads the whole file under a size limit, parses a text header and an entry list with
 * Scanner, then reads each entry's brace-enclosed data section and checks its byte sum. Every
 * failure goes through Fail, which shows a stop box and returns a package code. Commit writes the
 * images, versions and file identity into the slots only after every entry has passed, so a
 * refused file leaves the slots untouched. The header and the entries, with their image bytes
 * released, are kept in m_header and m_entries.
 */
#include "fwfiles/PackageReader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "base/AntennaCatalogue.h"
#include "base/Digest.h"
#include "base/FileName.h"
#include "base/FileRead.h"
#include "base/Format.h"
#include "fwfiles/FwfilesTexts.h"
#include "image/ImageSize.h"
#include "image/Scramble.h"

namespace {

// The index is the entry's kind: 0 (FWA) and 1 (FWX) have image slots, while the others are parsed
// but skipped by Commit.
constexpr const char* kKindNames[] = {"FWA", "FWX", "FW", "ROM", "FWP"};

// An exact, case-sensitive match; -1 when the word is not in the table.
template <size_t N>
int IndexOf(const char* const (&names)[N], const std::string& word)
{
    for (size_t i = 0; i < N; ++i)
        if (word == names[i])
            return static_cast<int>(i);
    return -1;
}

// Whitespace-separated words and numbers over the file's bytes. A failed number read consumes
// only the whitespace before it; a word is taken at most kMaxWord characters at a time.
class Scanner {
public:
    // Only a reference is kept, so the bytes must outlive the scanner, as LoadPackage's local
    // string does.
    explicit Scanner(const std::string& bytes) : m_bytes(bytes) {}

    // Fails only at the end of the bytes. A token longer than kMaxWord is split, and the next call
    // reads its rest as a separate word.
    bool Word(std::string& word)
    {
        SkipSpace();
        word.clear();
        while (m_pos < m_bytes.size() && !IsSpace(m_bytes[m_pos]) && word.size() < package::kMaxWord)
            word.push_back(m_bytes[m_pos++]);
        return !word.empty();
    }

    // A signed number in base 10 or 16, limited to the int range (out of range fails).
    bool Number(int base, int64_t& value)
    {
        SkipSpace();
        // The position is copied so that a failure leaves m_pos just after the skipped white space
        // and nothing more.
        size_t pos = m_pos;
        bool negative = false;
        if (pos < m_bytes.size() && (m_bytes[pos] == '+' || m_bytes[pos] == '-'))
            negative = m_bytes[pos++] == '-';
        // The 0x prefix is skipped only in base 16 and only when a hex digit follows. Otherwise
        // "0x" reads as the number 0 and stops before the x.
        if (base == 16 && pos + 1 < m_bytes.size() && m_bytes[pos] == '0' && (m_bytes[pos + 1] | 0x20) == 'x'
            && pos + 2 < m_bytes.size() && std::isxdigit(static_cast<unsigned char>(m_bytes[pos + 2])))
            pos += 2;
        int64_t v = 0;
        size_t digits = 0;
        bool tooBig = false;
        // Once the value passes 0xFFFFFFFF it is clamped there, so the 64-bit accumulator cannot
        // overflow however many digits follow; tooBig then fails the read. For example,
        // "1FFFFFFFF" in base 16 fails.
        for (; pos < m_bytes.size(); ++pos, ++digits) {
            const int d = DigitOf(m_bytes[pos], base);
            if (d < 0)
                break;
            v = v * base + d;
            if (v > 0xFFFFFFFFLL) {
                tooBig = true;
                v = 0xFFFFFFFFLL;
            }
        }
        if (digits == 0 || tooBig)
            return false;
        m_pos = pos;
        // The sign is applied to the finished magnitude, so "-0x1A" in base 16 gives -26.
        value = negative ? -v : v;
        return true;
    }

    bool Int(int& value)
    {
        int64_t v = 0;
        // A magnitude up to 0xFFFFFFFF passes Number, so the narrower int range is checked here:
        // 3000000000 fails.
        if (!Number(10, v) || v < INT32_MIN || v > INT32_MAX)
            return false;
        value = static_cast<int>(v);
        return true;
    }

    // Skips to just after the next "{"; false when the bytes end first.
    bool SkipPastOpenBrace()
    {
        // Every byte before the brace is skipped, white space or not.
        while (m_pos < m_bytes.size())
            if (m_bytes[m_pos++] == '{')
                return true;
        return false;
    }

    // Up to n bytes from here.
    std::string Take(size_t n)
    {
        // Returns fewer than n bytes at the end of the file; the caller compares the length.
        const size_t count = std::min(n, m_bytes.size() - m_pos);
        std::string out = m_bytes.substr(m_pos, count);
        m_pos += count;
        return out;
    }

    bool AtEnd() const { return m_pos >= m_bytes.size(); }
    // There is no bounds check, so callers test AtEnd first.
    char Next() { return m_bytes[m_pos++]; }

private:
    static bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
    static int DigitOf(char c, int base)
    {
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            d = (c | 0x20) - 'a' + 10;
        // Uppercase is folded to lowercase by | 0x20. A letter whose value reaches the base, such
        // as 'a' in base 10, gives -1.
        return d < base ? d : -1;
    }
    void SkipSpace()
    {
        while (m_pos < m_bytes.size() && IsSpace(m_bytes[m_pos]))
            ++m_pos;
    }

    const std::string& m_bytes;
    size_t m_pos = 0;
};

std::string Quoted(const std::string& word) { return "\"" + word + "\""; }

// The largest package file: at most 10 images of at most 131072 bytes, the header and entry lines,
// with room to spare for anything between the data sections.
constexpr uint64_t kPackageFileLimit = 2u << 20;

} // namespace

// The type comes from the file name's part before its last underscore, so "M1_2.pkg" looks up
// "M1". A name without an underscore gives -1.
int CGeneratePackageDlg::AntennaTypeOfPackageName(const std::string& path)
{
    const std::string name = FileNameOf(path);
    const size_t underscore = name.rfind('_');
    if (underscore == std::string::npos)
        return -1;
    return catalogue::TypeOfModel(std::string_view(name).substr(0, underscore));
}

int CGeneratePackageDlg::Fail(int code, const std::string& message)
{
    // The text is kept in m_lastMessage before the box is shown.
    m_lastMessage = message;
    if (message == kPackageVersionError)
        m_owner.env.prompt->Beep(); // the structure error box comes with the default beep
    m_owner.env.prompt->Show(message, "", PromptIcon::Stop, PromptButtons::Ok);
    if (m_owner.label)
        m_owner.label->Show(false);
    // Once the file is open, every way out leaves the progress bar at 0; a file that cannot be
    // opened leaves the bar alone.
    if (m_owner.progress && code != package::kCannotOpen)
        m_owner.progress->SetPos(0);
    return code;
}

void CGeneratePackageDlg::Commit(const std::string& path, const std::string& sha256,
                                 const std::vector<PackageEntry>& entries)
{
    m_owner.slots.ClearVersions();
    // Each slot it fills names the package, so that the console can show which file UPLOAD sends.
    const std::string fileName = FileNameOf(path);
    for (const PackageEntry& entry : entries) {
        if (entry.kind > 1)
            continue; // "FW", "ROM" and "FWP" entries have no image slot
        // Entries are applied in list order, so a later entry for the same kind, port and row
        // overwrites the record fields set by an earlier one.
        m_owner.slots.SetImageFromScrambled(entry.kind, entry.port, entry.row, entry.data);
        SlotRecord& slot = m_owner.slots.Record(entry.kind, entry.port, entry.row);
        slot.version = entry.version;
        // An FWX entry also sets the version of the FWA record (kind 0) at the same port and row.
        if (entry.kind == 1)
            m_owner.slots.Record(0, entry.port, entry.row).version = entry.version;
        slot.path = fileName;
        slot.file = path;
        slot.sha256 = sha256;
    }
    // The owner's antenna type changes only when the name yields a type of 0 or more; otherwise
    // the previous type stays.
    const int type = AntennaTypeOfPackageName(path);
    if (type >= 0)
        m_owner.antennaType = type;
}

int CGeneratePackageDlg::LoadPackage(const std::string& path)
{
    // These are reset before anything is read, so after any failure m_header, m_entries and
    // m_sha256 hold nothing from an earlier load.
    m_lastMessage.clear();
    m_header = {};
    m_entries.clear();
    m_sha256.clear();
    std::string bytes;
    const FileReadResult read = ReadInputFile(path, kPackageFileLimit, bytes);
    // All three read failures return kCannotOpen, which Fail treats as leaving the progress bar
    // alone.
    if (read.outcome == FileRead::CannotOpen)
        return Fail(package::kCannotOpen, "Can't open the package file " + path + ".");
    if (read.outcome == FileRead::NotRegular)
        return Fail(package::kCannotOpen, Format(package_text::kNotRegular, path.c_str()));
    if (read.outcome == FileRead::TooLarge)
        return Fail(package::kCannotOpen, Format(package_text::kTooLarge, path.c_str(),
                                                 static_cast<unsigned long long>(read.size),
                                                 static_cast<unsigned long long>(kPackageFileLimit)));
    Scanner in(bytes);
    const std::string where = "Package file " + path + ": ";

    // Header: the fixed words are read but not checked; only the structure number matters.
    std::string word;
    PackageHeader header;
    // Of words 0 to 3, only word 1, the antenna name, is kept.
    for (int i = 0; i < 4; ++i) {
        in.Word(word);
        if (i == 1)
            header.antenna = word;
    }
    int structure = 0;
    // Only 120 and 130 are accepted; a missing or different number gives the version error box
    // with its beep.
    if (!in.Int(structure) || (structure != 120 && structure != 130))
        return Fail(package::kBadStructureOrPort, kPackageVersionError);
    header.structure = structure;
    // The rest of the header is read unchecked. A failed Int leaves its field as it was and
    // consumes only white space, so the next Word then reads that token.
    for (int i = 0; i < 3; ++i)
        in.Word(word);
    in.Int(header.version);
    in.Word(word);
    in.Int(header.year);
    in.Int(header.month);
    in.Int(header.day);

    // Entry list.
    in.Word(word);
    in.Word(word);
    int count = 0;
    // A count of 0 is accepted: no data section is read, and Commit then only clears versions and
    // sets the antenna type.
    if (!in.Int(count) || count < 0)
        return Fail(package::kBadStructureOrPort, where + "the number of entries cannot be read.");
    if (count > package::kMaxEntries)
        return Fail(package::kBadStructureOrPort, where + "it lists " + std::to_string(count)
                                                      + " entries; at most " + std::to_string(package::kMaxEntries)
                                                      + " are supported.");
    // The vector is sized up front so entries can be filled in place; count is already at most
    // kMaxEntries here.
    std::vector<PackageEntry> entries(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        PackageEntry& e = entries[i];
        const std::string entry = where + "entry " + std::to_string(i + 1) + " of " + std::to_string(count) + ": ";
        int64_t size = 0, checksum = 0;
        int version = 0;
        std::string portWord, kindWord;
        // The line holds seven fields in order: index, size and checksum in hex, port word, row,
        // kind word and version. The && chain stops at the first field that fails.
        const bool read = in.Int(e.index) && in.Number(16, size) && in.Number(16, checksum) && in.Word(portWord)
                          && in.Int(e.row) && in.Word(kindWord) && in.Int(version);
        if (!read)
            return Fail(package::kBadStructureOrPort, entry + "the entry line cannot be read.");
        e.port = IndexOf(common::kPortNames, portWord);
        if (e.port < 0)
            return Fail(package::kBadStructureOrPort, entry + "unknown port " + Quoted(portWord) + ".");
        if (e.row < 0 || e.row >= ImageSlots::kConfigs)
            return Fail(package::kBadRow, entry + "row " + std::to_string(e.row) + " is outside 0-4.");
        e.kind = IndexOf(kKindNames, kindWord);
        if (e.kind < 0)
            return Fail(package::kBadKind, entry + "unknown kind " + Quoted(kindWord) + ".");
        // A size of 0 passes; such an entry needs an empty section "{}".
        if (size < 0 || size > kImageCapacity)
            return Fail(package::kShortData, entry + "an image of " + std::to_string(size)
                                                 + " bytes does not fit the image buffer of "
                                                 + std::to_string(kImageCapacity) + " bytes.");
        // Number allows negatives, so both ends are checked. The data's 16-bit byte sum must later
        // equal this value.
        if (checksum < 0 || checksum > 0xFFFF)
            return Fail(package::kBadData, entry + "checksum " + std::to_string(checksum) + " is not a 16-bit value.");
        e.size = static_cast<int>(size);
        e.checksum = static_cast<uint32_t>(checksum);
        // The version is given in hundredths: 123 becomes 1.23.
        e.version = static_cast<float>(version / 100.0);
    }

    // Data sections, in list order: "{", exactly size bytes, "}".
    for (int i = 0; i < count; ++i) {
        PackageEntry& e = entries[i];
        const std::string entry = where + "entry " + std::to_string(i + 1) + " of " + std::to_string(count) + ": ";
        // Sections are matched to entries by position only; the index read from the entry line
        // plays no part here.
        if (!in.SkipPastOpenBrace())
            return Fail(package::kShortData, entry + "the file ends before its data section.");
        // Exactly size bytes are taken, braces and white space included, and the next byte must be
        // "}" with nothing in between.
        e.data = in.Take(static_cast<size_t>(e.size));
        if (e.data.size() < static_cast<size_t>(e.size))
            return Fail(package::kShortData, entry + "the data section ends after " + std::to_string(e.data.size())
                                                 + " of " + std::to_string(e.size) + " bytes.");
        if (in.AtEnd() || in.Next() != '}')
            return Fail(package::kBadData, entry + "the data section is not closed by \"}\".");
        char text[16];
        // Shows how far through the entries the read is, as in "2/5". The same buffer is reused
        // below for the hex checksums.
        std::snprintf(text, sizeof text, "%d/%d", i + 1, count);
        if (m_owner.label) {
            m_owner.label->SetText(text);
            m_owner.label->Show(true);
        }
        const uint16_t sum = ByteSum16(e.data);
        // On a mismatch, both the expected sum and the computed sum appear in the message in hex.
        if (sum != e.checksum) {
            std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(e.checksum));
            std::string expected = text;
            std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(sum));
            return Fail(package::kBadData, entry + "checksum mismatch (the entry gives " + expected
                                               + ", the data section sums to " + text + ").");
        }
    }

    // The digest covers the whole file, header included, and Commit stores it in each slot it
    // fills.
    m_sha256 = Sha256Text(bytes.data(), bytes.size());
    Commit(path, m_sha256, entries);
    m_header = header;
    m_entries = std::move(entries);
    // Swapping with an empty string releases each buffer's memory, which clear() would not have to
    // do.
    for (PackageEntry& e : m_entries)
        std::string().swap(e.data); // the images are in the slots now
    if (m_owner.label)
        m_owner.label->Show(false);
    if (m_owner.progress)
        m_owner.progress->SetPos(0);
    // This is reached only when every entry has been read and verified.
    return package::kLoaded;
}
