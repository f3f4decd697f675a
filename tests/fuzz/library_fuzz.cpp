// Fuzz target: a satellite library file (.ilf) as one family's LoadFile reads it. Built once per
// family layout (SKYMONT_LIBRARY_FAMILY: 0 the top class, 1 ANT_L, 2 ANT_J, 3 R7 with R7Q for
// format 150). Whatever the text, the page image stays within its 512 pages, a loaded library
// fills pages 0.. without gaps, and a refused or declined file leaves nothing uploadable: no used
// page, and version 0.00 on show.
#include "FuzzSupport.h"
#include "library/EEPROMLoader.h"

#ifndef SKYMONT_LIBRARY_FAMILY
#error "SKYMONT_LIBRARY_FAMILY selects the family layout"
#endif

namespace {

void Load(CEEPROMLoader& lib, const std::string& path)
{
#if SKYMONT_LIBRARY_FAMILY == 0
    lib.CEEPROMLoader::LoadFile(path);
#elif SKYMONT_LIBRARY_FAMILY == 1
    lib.ANT_L::CEEPROMLoader::LoadFile(path);
#elif SKYMONT_LIBRARY_FAMILY == 2
    lib.ANT_J::CEEPROMLoader::LoadFile(path);
#else
    lib.R7::CEEPROMLoader::LoadFile(path);
#endif
}

void CheckBounds(const CEEPROMLoader& lib)
{
    FUZZ_CHECK(lib.m_nPage >= 0 && lib.m_nPage <= CEEPROMLoader::kPageCount);
    FUZZ_CHECK(lib.m_nOffset >= 0 && lib.m_nOffset < CEEPROMLoader::kPageSize);
    FUZZ_CHECK(lib.UsedPageCount() <= CEEPROMLoader::kPageCount);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::FuzzEnv surroundings;
    static CEEPROMLoader lib;
    lib.env = surroundings.env();
    const std::string path = fuzz::WriteInput("FUZZ_LIB.ilf", data, size);

    // Every question answered OK.
    surroundings.prompt.Reset();
    surroundings.prompt.decline = false;
    Load(lib, path);
    CheckBounds(lib);
    const bool refused = surroundings.prompt.beeps > 0 || !lib.LastError().empty();
    if (refused) {
        FUZZ_CHECK(lib.UsedPageCount() == 0);
        FUZZ_CHECK(lib.m_strVersion == "0.00");
    } else {
        // Read whole: the header page and whatever followed it, each page used, nothing after.
        FUZZ_CHECK(lib.m_nPage >= 1);
        FUZZ_CHECK(lib.UsedPageCount() == lib.m_nPage);
        for (int page = 0; page < lib.m_nPage; ++page)
            FUZZ_CHECK(lib.PageUsed(page));
    }

    // The same file declined at the product question: nothing stays loaded from the load above.
    surroundings.prompt.Reset();
    surroundings.prompt.decline = true;
    Load(lib, path);
    CheckBounds(lib);
    FUZZ_CHECK(lib.UsedPageCount() == 0);
    FUZZ_CHECK(lib.m_strVersion == "0.00");
    return 0;
}
