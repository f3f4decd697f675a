/*
 * Reads a text library file token by token into an image of fixed-size pages, following a layout
 * of rows of typed cells. LoadFile clears the image and state, applies the layout's defaults and
 * parses. Parsing reads header row 0, has the format code accepted or confirmed by the user, then
 * reads the rest of the header, an optional common block, the entries and the groups. Each record
 * closes its page. Header numbers such as the entry and group counts decide how many records
 * follow. A failure shows m_strLastError, and FinishLoad then shows version 0.00.
 */
#include "library/EEPROMLoader.h"

#include <algorithm>
#include <cstdio>

#include "base/AntennaCatalogue.h"
#include "base/Digest.h"
#include "base/Format.h"
#include "library/LibraryScanner.h"
#include "library/LibraryTexts.h"

using namespace library;

namespace {

// The product a format code belongs to, as the confirmation names it.
std::string ProductText(int formatCode)
{
    const auto family = [](int type) { return std::string(catalogue::TitleName(type)); };
    // The product text joins a family title from the catalogue with a series suffix, or is a fixed
    // text; codes without a case get the unknown-product text.
    switch (formatCode) {
    case 100: return family(0) + std::string(text::kSeriesProducts);
    case 110: return family(2) + std::string(text::kSeriesProducts);
    case 150: return family(0) + std::string(text::kSeriesProductsWithLnb);
    case 160: return family(2) + std::string(text::kSeriesProductsWithLnb);
    case 200: return family(3) + std::string(text::kSeriesProducts);
    case 300: return std::string(text::kProduct300);
    case 350: return std::string(text::kProduct350);
    default: return std::string(text::kProductUnknown);
    }
}

// A token as quoted in a message: long ones are cut.
std::string Quoted(std::string_view token)
{
    // Tokens over 40 bytes are cut to their first 40, followed by "...".
    constexpr size_t kShown = 40;
    return token.size() <= kShown ? std::string(token) : std::string(token.substr(0, kShown)) + "...";
}

} // namespace

namespace R7Q {

CEEPROMLoader::CEEPROMLoader(CSerialPort* serial)
    : m_pSerial(serial), m_pPage(std::make_unique<std::array<uint8_t, kPageSize>[]>(kPageCount))
{
}

CEEPROMLoader::~CEEPROMLoader() = default;

int CEEPROMLoader::UsedPageCount() const
{
    return static_cast<int>(std::count(m_bPageUsed.begin(), m_bPageUsed.end(), true));
}

// ---- Image writing ----

void CEEPROMLoader::PutByte(uint8_t value)
{
    // Past the last page the byte is dropped and only the full flag is set; ReadRows and EndRecord
    // check that flag after each row or record.
    if (m_nPage >= kPageCount) {
        m_bImageFull = true;
        return;
    }
    m_pPage[m_nPage][m_nOffset] = value;
    if (++m_nOffset == kPageSize) {
        m_bPageUsed[m_nPage] = true;
        m_nOffset = 0;
        ++m_nPage;
    }
}

void CEEPROMLoader::PutWord(int32_t value)
{
    // Most significant byte first; only the low 16 bits of value reach the image.
    PutByte(static_cast<uint8_t>(value >> 8));
    PutByte(static_cast<uint8_t>(value));
}

void CEEPROMLoader::PutLong(int32_t value)
{
    PutByte(static_cast<uint8_t>(value >> 24));
    PutByte(static_cast<uint8_t>(value >> 16));
    PutByte(static_cast<uint8_t>(value >> 8));
    PutByte(static_cast<uint8_t>(value));
}

void CEEPROMLoader::ClosePage()
{
    if (m_nPage >= kPageCount) {
        m_bImageFull = true;
        return;
    }
    // The rest of the current page is zeroed so the next record starts at the top of a new page.
    std::fill(m_pPage[m_nPage].begin() + m_nOffset, m_pPage[m_nPage].end(), uint8_t{0});
    m_bPageUsed[m_nPage] = true;
    m_nOffset = 0;
    ++m_nPage;
}

void CEEPROMLoader::ClearImage()
{
    for (int page = 0; page < kPageCount; ++page)
        m_pPage[page].fill(0);
    m_bPageUsed.fill(false);
    m_nPage = 0;
    m_nOffset = 0;
    m_bImageFull = false;
}

void CEEPROMLoader::BeginLoad()
{
    // Each load starts from an empty image, with no error and no file or digest left from an
    // earlier library.
    ClearImage();
    m_strLastError.clear();
    m_strFile.clear();
    m_strFileSha256.clear();
}

void CEEPROMLoader::SetDefaults(const Defaults& d)
{
    // kKeep leaves the format code as it was; every other field is set, and writing starts again
    // at page 0.
    if (d.formatCode != kKeep)
        m_nFormatCode = d.formatCode;
    m_nVersion = d.version;
    m_nEntryCount = d.entryCount;
    m_nGroupCount = d.groupCount;
    m_nItemsPerGroup = d.itemsPerGroup;
    m_nHeaderA = d.headerA;
    m_nHeaderB = d.headerB;
    m_nHeaderC = d.headerC;
    m_nPage = 0;
    m_nOffset = 0;
}

int* CEEPROMLoader::FieldFor(Field field)
{
    switch (field) {
    case Field::FormatCode: return &m_nFormatCode;
    case Field::Version: return &m_nVersion;
    case Field::EntryCount: return &m_nEntryCount;
    case Field::GroupCount: return &m_nGroupCount;
    case Field::ItemsPerGroup: return &m_nItemsPerGroup;
    case Field::HeaderA: return &m_nHeaderA;
    case Field::HeaderB: return &m_nHeaderB;
    case Field::HeaderC: return &m_nHeaderC;
    case Field::None: break;
    }
    // Field::None yields null, so a number cell without a field goes into the image only.
    return nullptr;
}

// ---- Format check ----

int CEEPROMLoader::ConfirmFormat(int highestCode)
{
    // A code above the highest accepted is refused at once, with a beep and a message, before any
    // question is asked.
    if (m_nFormatCode > highestCode) {
        RefuseFormat();
        return -1;
    }
    const std::string question = Format(text::kConfirmProduct, ProductText(m_nFormatCode).c_str());
    // Anything but OK counts as declined and zeroes the version, so 0.00 is shown afterwards.
    if (env.prompt->Show(question, "", PromptIcon::None, PromptButtons::OkCancel) != PromptAnswer::Ok) {
        m_nVersion = 0;
        return -1;
    }
    return 0;
}

void CEEPROMLoader::RefuseFormat()
{
    env.prompt->Beep();
    env.prompt->Show(std::string(text::kCantReadFile), "", PromptIcon::Stop, PromptButtons::Ok);
}

bool CEEPROMLoader::AcceptFormat(const FormatRule& rule)
{
    if (rule.kind == FormatRule::ExactCode) {
        if (m_nFormatCode == rule.highest)
            return true;
        RefuseFormat();
        return false;
    }
    // A code equal to alsoExactly is checked against itself, so it passes even above highest: with
    // highest 20 and alsoExactly 40, code 40 reaches the question while 30 is refused.
    const bool alsoAccepted = rule.alsoExactly != 0 && m_nFormatCode == rule.alsoExactly;
    return ConfirmFormat(alsoAccepted ? rule.alsoExactly : rule.highest) == 0;
}

// ---- Reading ----

bool CEEPROMLoader::OpenLibrary(const std::string& path, std::string& text)
{
    std::string reason;
    unsigned long long size = 0;
    const LibraryRead read = ReadLibraryFile(path, text, reason, size);
    if (read == LibraryRead::Read) {
        m_strFile = path;
        m_strFileSha256 = Sha256Text(text.data(), text.size());
        return true;
    }
    if (read == LibraryRead::TooLarge)
        m_strLastError = Format(text::kTooLarge, path.c_str(), size, kLibraryFileLimit);
    else
        m_strLastError = Format(text::kCantOpen, path.c_str(), reason.c_str());
    env.prompt->Show(m_strLastError, "", PromptIcon::Stop, PromptButtons::Ok);
    return false;
}

bool CEEPROMLoader::NextToken(LibraryScanner& in, const char* what, int limit, std::string_view& token)
{
    if (!in.Next(token)) {
        m_strLastError = Format(text::kFileEnds, in.Line(), what);
        return false;
    }
    // A limit of 0 means no length check; a longer token is an error naming the line it stands on.
    if (limit > 0 && token.size() > static_cast<size_t>(limit)) {
        m_strLastError = Format(text::kTokenTooLong, in.Line(), what, limit, static_cast<int>(token.size()));
        return false;
    }
    return true;
}

bool CEEPROMLoader::NextNumber(LibraryScanner& in, int32_t& value)
{
    std::string_view token;
    if (!NextToken(in, "a number", 0, token))
        return false;
    if (!ParseNumber(token, value)) {
        m_strLastError = Format(text::kNotANumber, in.Line(), Quoted(token).c_str());
        return false;
    }
    return true;
}

bool CEEPROMLoader::ReadCell(LibraryScanner& in, const Cell& cell, bool wide)
{
    // The wide count and width apply only to a wide layout, and only when the cell sets them
    // nonzero.
    const int count = wide && cell.wideCount ? cell.wideCount : cell.count;
    const int width = wide && cell.wideWidth ? cell.wideWidth : cell.width;
    std::string_view token;
    int32_t value = 0;
    switch (cell.tok) {
    // Words are read and checked for length but write nothing to the image.
    case Tok::Word:
        for (int i = 0; i < count; ++i)
            if (!NextToken(in, "a word", kWordLimit, token))
                return false;
        return true;
    case Tok::Number:
        for (int i = 0; i < count; ++i) {
            if (!NextNumber(in, value))
                return false;
            if (int* field = FieldFor(cell.into))
                *field = value;
            PutWord(value);
        }
        return true;
    case Tok::Long:
        if (!NextNumber(in, value))
            return false;
        PutLong(value);
        return true;
    // The number in the file must parse, but the cell's fixed value is written in its place.
    case Tok::Replaced:
        if (!NextNumber(in, value))
            return false;
        PutWord(cell.value);
        return true;
    case Tok::Name:
    case Tok::Text: {
        if (!NextToken(in, cell.tok == Tok::Name ? "a name" : "a text", kNameLimit, token))
            return false;
        // A name is zero-filled; a text is space-filled with a zero right after a shorter text.
        const size_t used = std::min(token.size(), static_cast<size_t>(width));
        for (int i = 0; i < width; ++i) {
            const size_t at = static_cast<size_t>(i);
            if (at < used)
                PutByte(static_cast<uint8_t>(token[at]));
            else
                PutByte(cell.tok == Tok::Text && at != used ? ' ' : 0);
        }
        return true;
    }
    }
    return false;
}

bool CEEPROMLoader::ReadRows(LibraryScanner& in, const Rows& rows, size_t first, size_t count, bool wide)
{
    // Rows past the end of `rows` are not read, so a count beyond the size is cut short.
    for (size_t r = first; r < first + count && r < rows.size(); ++r) {
        for (const Cell& cell : rows[r])
            if (!ReadCell(in, cell, wide))
                return false;
        if (m_bImageFull) {
            m_strLastError = Format(text::kTooManyPages, in.Line(), kPageCount);
            return false;
        }
    }
    return true;
}

bool CEEPROMLoader::EndRecord(LibraryScanner& in)
{
    // Every record ends on a page boundary; when no page is left for that, the record fails.
    ClosePage();
    if (m_bImageFull) {
        m_strLastError = Format(text::kTooManyPages, in.Line(), kPageCount);
        return false;
    }
    return true;
}

bool CEEPROMLoader::ReadFormatCode(LibraryScanner& in)
{
    std::string_view token;
    int32_t value = 0;
    for (int i = 0; i < 3; ++i)
        if (!NextToken(in, "a word", kWordLimit, token))
            return false;
    if (!NextNumber(in, value))
        return false;
    m_nFormatCode = value;
    return true;
}

CEEPROMLoader::Parse CEEPROMLoader::Fail()
{
    // A failed parse leaves the image empty and shows the message set by the failing step.
    ClearImage();
    env.prompt->Show(m_strLastError, "", PromptIcon::Stop, PromptButtons::Ok);
    return Parse::Failed;
}

CEEPROMLoader::Parse CEEPROMLoader::ParseLayout(const Layout& layout, const std::string& path)
{
    std::string content;
    if (!OpenLibrary(path, content))
        return Parse::Unreadable;
    LibraryScanner in(std::move(content));

    // Header, page 0. A refused format code stops the reading after row 1.
    if (!ReadRows(in, kHeader, 0, 1, false))
        return Fail();
    // A refusal or a declined question returns Rejected, and no parse error is shown, because
    // AcceptFormat has already told the user.
    if (!AcceptFormat(layout.format))
        return Parse::Rejected;
    if (!ReadRows(in, kHeader, 1, static_cast<size_t>(layout.headerRows) - 1, false) || !EndRecord(in))
        return Fail();
    // The entry count comes from the header just read; a negative one is an error rather than zero
    // entries.
    if (m_nEntryCount < 0) {
        m_strLastError = Format(text::kNegativeEntryCount, m_nEntryCount);
        return Fail();
    }

    if (layout.commonBlock && !(ReadRows(in, *layout.commonBlock, 0, layout.commonBlock->size(), false) && EndRecord(in)))
        return Fail();

    // Wideness is decided once from the format code read in the header, so it holds for every
    // entry alike.
    const bool wide = IsWide(layout.wide, m_nFormatCode);
    for (int entry = 0; entry < m_nEntryCount; ++entry)
        if (!ReadRows(in, *layout.entry, 0, layout.entry->size(), wide) || !EndRecord(in))
            return Fail();

    // Each group is its head rows, then the first groupItemRows rows of kGroupItem for each item,
    // then one page close: 3 items of 2 rows read 6 item rows before the page closes.
    if (layout.groupItemRows > 0) {
        const auto itemRows = static_cast<size_t>(layout.groupItemRows);
        for (int group = 0; group < m_nGroupCount; ++group) {
            if (!ReadRows(in, kGroupHead, 0, kGroupHead.size(), false))
                return Fail();
            for (int item = 0; item < m_nItemsPerGroup; ++item)
                if (!ReadRows(in, kGroupItem, 0, itemRows, false))
                    return Fail();
            if (!EndRecord(in))
                return Fail();
        }
    }
    return Parse::Read;
}

CEEPROMLoader::Parse CEEPROMLoader::ParseFile(const std::string& path)
{
    return ParseLayout(kR7QLayout, path);
}

void CEEPROMLoader::ShowVersion()
{
    // The version is kept in hundredths: 123 shows as 1.23.
    m_strVersion = Format("%0.2lf", m_nVersion / 100.0);
}

// A library that was not read whole (refused, declined, unreadable or broken) leaves nothing
// loaded and shows version 0.00, in every family: no version of an earlier library stays on show.
void CEEPROMLoader::FinishLoad(Parse outcome)
{
    if (outcome != Parse::Read)
        m_nVersion = 0;
    ShowVersion();
}

void CEEPROMLoader::LoadFile(const std::string& path)
{
    BeginLoad();
    SetDefaults(kR7QLayout.defaults);
    // An empty path stops after the defaults: nothing is parsed and the shown version is not
    // recomputed.
    if (path.empty())
        return;
    FinishLoad(ParseFile(path));
}

} // namespace R7Q
