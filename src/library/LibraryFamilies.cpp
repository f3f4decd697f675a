// Each family's reading of a library file: its layout and its format check come from the
// family's Layout record; the members here only pick the record and keep the family's order.
#include "library/EEPROMLoader.h"
#include "library/LibraryScanner.h"

using namespace library;

namespace R7 {

// The format code decides before anything else: 150 files belong to the R7Q reader, and every
// other code is confirmed before the R7 layout is read (which then takes exactly 100).
void CEEPROMLoader::LoadFile(const std::string& path)
{
    BeginLoad();
    if (path.empty())
        return;
    std::string content;
    if (!OpenLibrary(path, content)) {
        FinishLoad(Parse::Unreadable);
        return;
    }
    LibraryScanner in(std::move(content));
    if (!ReadFormatCode(in)) {
        FinishLoad(Fail());
        return;
    }
    if (m_nFormatCode == 150) {
        R7Q::CEEPROMLoader::LoadFile(path);
        return;
    }
    if (ConfirmFormat(100) == -1) {
        FinishLoad(Parse::Rejected);
        return;
    }
    SetDefaults(kR7Layout.defaults);
    FinishLoad(ParseFile(path));
}

CEEPROMLoader::Parse CEEPROMLoader::ParseFile(const std::string& path)
{
    return ParseLayout(kR7Layout, path);
}

} // namespace R7

namespace ANT_J {

void CEEPROMLoader::LoadFile(const std::string& path)
{
    BeginLoad();
    SetDefaults(kAntJLayout.defaults);
    if (path.empty())
        return;
    FinishLoad(ParseFile(path));
}

CEEPROMLoader::Parse CEEPROMLoader::ParseFile(const std::string& path)
{
    return ParseLayout(kAntJLayout, path);
}

} // namespace ANT_J

namespace ANT_L {

void CEEPROMLoader::LoadFile(const std::string& path)
{
    BeginLoad();
    SetDefaults(kAntLLayout.defaults);
    if (path.empty())
        return;
    FinishLoad(ParseFile(path));
}

CEEPROMLoader::Parse CEEPROMLoader::ParseFile(const std::string& path)
{
    return ParseLayout(kAntLLayout, path);
}

} // namespace ANT_L

void CEEPROMLoader::LoadFile(const std::string& path)
{
    BeginLoad();
    SetDefaults(kTopLayout.defaults);
    if (path.empty())
        return;
    FinishLoad(ParseFile(path));
}

CEEPROMLoader::Parse CEEPROMLoader::ParseFile(const std::string& path)
{
    return ParseLayout(kTopLayout, path);
}
