#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/Env.h"
#include "base/Progress.h"
#include "base/TransferCounts.h"
#include "library/LibraryLayout.h"

class CSerialPort;

namespace library {
class LibraryScanner;
}

// Library loaders: one class per generation of antenna families, each newer one derived from the
// older. Only the most derived CEEPROMLoader is instantiated; the console picks a family's layout
// and page-write details with a class-qualified call such as lib.ANT_L::CEEPROMLoader::LoadFile(path).
// The page image, the fields and the shared operations live in the root class.
namespace R7Q {
class CEEPROMLoader {
public:
    static constexpr int kPageCount = 512;
    static constexpr int kPageSize = 64;

    explicit CEEPROMLoader(CSerialPort* serial = nullptr);
    virtual ~CEEPROMLoader();
    CEEPROMLoader(const CEEPROMLoader&) = delete;
    CEEPROMLoader& operator=(const CEEPROMLoader&) = delete;

    // Reads a library file into the page image; the outcome shows in m_strVersion and the image.
    void LoadFile(const std::string& path);
    // Writes every used page into the ACU's EEPROM; returns the result code (0xE3 all written).
    uint8_t UploadPages(Progress* progress);
    // Sends one page packet and waits for its acknowledgement; returns the reply.
    uint8_t WritePage(int address, const uint8_t* data);

    // Tells the user which products the file's format code is for; 0 to go on, -1 to stop.
    int ConfirmFormat(int highestCode);

    // The only ways values enter the image, always at (m_nPage, m_nOffset).
    void PutByte(uint8_t value);
    void PutWord(int32_t value); // low 16 bits, big-endian
    void PutLong(int32_t value); // 4 bytes, big-endian
    void ClosePage();            // zero-fill the rest of the page, mark it used, go to the next

    // The image as it stands.
    const uint8_t* Page(int index) const { return m_pPage[index].data(); }
    bool PageUsed(int index) const { return m_bPageUsed[index]; }
    int UsedPageCount() const;
    bool Loaded() const { return UsedPageCount() > 0; }
    // Why the last load was refused (empty after a load that was read whole).
    const std::string& LastError() const { return m_strLastError; }

    std::string m_strVersion;      // library version as shown, "%0.2lf" of m_nVersion / 100
    CSerialPort* m_pSerial;        // the console's link, not owned
    std::unique_ptr<std::array<uint8_t, kPageSize>[]> m_pPage;
    std::array<bool, kPageCount> m_bPageUsed{};
    int m_nPage = 0;               // page being filled
    int m_nOffset = 0;             // next byte within it
    int m_nVersion = 0;            // library version x 100
    int m_nEntryCount = 0;
    int m_nGroupCount = 0;
    int m_nItemsPerGroup = 0;
    int m_nHeaderA = 0;
    int m_nHeaderB = 0;
    int m_nHeaderC = 0;
    int m_nFormatCode = 0;
    TransferCounts m_counts;       // of the last page upload
    std::string m_strFile;         // the library file last read, as chosen
    std::string m_strFileSha256;   // SHA-256 of the bytes read from it

    Env env; // clock, prompts, event pump

protected:
    // How reading a file ended.
    enum class Parse {
        Read,       // read whole
        Rejected,   // format refused or declined; the user has been told
        Unreadable, // file could not be opened; the user has been told
        Failed,     // file broken or too large; the user has been told, the image is empty again
    };

    Parse ParseFile(const std::string& path);

    // Shared machinery behind each class's members.
    void BeginLoad();  // every load starts from an empty image
    void ClearImage(); // all pages zero, no page used, writing from page 0
    void SetDefaults(const library::Defaults& defaults);
    // Reads the file with the layout: header, format check, then the layout's records.
    Parse ParseLayout(const library::Layout& layout, const std::string& path);
    // False (the user told why) when the file cannot be read.
    bool OpenLibrary(const std::string& path, std::string& text);
    // Rows [first, first + count) of a record into the image; false with LastError() set when the
    // file ends, a token does not fit its place, or the image is full.
    bool ReadRows(library::LibraryScanner& in, const library::Rows& rows, size_t first, size_t count, bool wide);
    // Header row 1 into m_nFormatCode only, nothing into the image.
    bool ReadFormatCode(library::LibraryScanner& in);
    bool EndRecord(library::LibraryScanner& in); // ClosePage, refused when past the last page
    bool AcceptFormat(const library::FormatRule& rule);
    void RefuseFormat(); // beep and "Can't Read File."
    Parse Fail();        // empties the image and shows LastError()
    void ShowVersion();
    void FinishLoad(Parse outcome);
    uint8_t UploadWith(const library::PageWriteRules& rules, Progress* progress);
    // wentOut, when given, says whether the page's packet was written to the link.
    uint8_t WriteWith(const library::PageWriteRules& rules, int address, const uint8_t* data, bool* wentOut = nullptr);

private:
    bool NextToken(library::LibraryScanner& in, const char* what, int limit, std::string_view& token);
    bool NextNumber(library::LibraryScanner& in, int32_t& value);
    bool ReadCell(library::LibraryScanner& in, const library::Cell& cell, bool wide);
    // The loader field a number is kept in, or null for Field::None (a number kept nowhere).
    int* FieldFor(library::Field field);

    std::string m_strLastError;
    bool m_bImageFull = false; // a value did not fit into the 512 pages
};
} // namespace R7Q

namespace R7 {
class CEEPROMLoader : public R7Q::CEEPROMLoader {
public:
    using R7Q::CEEPROMLoader::CEEPROMLoader;
    void LoadFile(const std::string& path);
    uint8_t UploadPages(Progress* progress);
    uint8_t WritePage(int address, const uint8_t* data);

protected:
    Parse ParseFile(const std::string& path);
};
} // namespace R7

namespace ANT_J {
class CEEPROMLoader : public R7::CEEPROMLoader {
public:
    using R7::CEEPROMLoader::CEEPROMLoader;
    void LoadFile(const std::string& path);
    uint8_t UploadPages(Progress* progress);
    uint8_t WritePage(int address, const uint8_t* data);

protected:
    Parse ParseFile(const std::string& path);
};
} // namespace ANT_J

namespace ANT_L {
class CEEPROMLoader : public ANT_J::CEEPROMLoader {
public:
    using ANT_J::CEEPROMLoader::CEEPROMLoader;
    void LoadFile(const std::string& path);
    uint8_t UploadPages(Progress* progress);
    uint8_t WritePage(int address, const uint8_t* data);

protected:
    Parse ParseFile(const std::string& path);
};
} // namespace ANT_L

class CEEPROMLoader : public ANT_L::CEEPROMLoader {
public:
    using ANT_L::CEEPROMLoader::CEEPROMLoader;
    void LoadFile(const std::string& path);
    uint8_t UploadPages(Progress* progress);
    uint8_t WritePage(int address, const uint8_t* data);

    // The text shown for an upload result.
    static std::string ResultMessage(uint8_t result);

protected:
    Parse ParseFile(const std::string& path);
};
