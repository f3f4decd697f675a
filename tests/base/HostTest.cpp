// The path a record names a file by: in full, whatever the command line was typed with.
#include "base/Host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;

// Runs in `folder` while it lives, then back where it was.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : m_was(fs::current_path()) { fs::current_path(folder); }
    ~InFolder()
    {
        std::error_code ignored;
        fs::current_path(m_was, ignored);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path m_was;
};

TEST(NativePath, NamesTheFileInFullWithTheSystemsSeparators)
{
    scratch::Folder scratch("skymont-host");
    // The current folder as the system names it (a temporary folder may lie behind a link).
    const fs::path here = fs::canonical(scratch.Path());
    fs::create_directories(here / "visit" / "fw");
    std::ofstream(here / "visit" / "fw" / "x.fw") << "x";
#ifdef _WIN32
    const std::string sep = "\\";
#else
    const std::string sep = "/";
#endif
    const std::string top = here.string();
    const std::string fw = top + sep + "visit" + sep + "fw";
    const InFolder in(here);

    const struct {
        const char* typed;
        std::string recorded;
    } cases[] = {
        {"x.fw", top + sep + "x.fw"},
        {"visit/fw/x.fw", fw + sep + "x.fw"},
        {"./visit/./fw/../fw/x.fw", fw + sep + "x.fw"},
        {"visit/fw/missing.fw", fw + sep + "missing.fw"}, // named in full even when it is not there
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(NativePath(c.typed), c.recorded);
    }

    // A path given in full stays that path, written the system's way.
    std::string full = fw + sep + "x.fw";
#ifdef _WIN32
    std::string typedWithSlashes = full;
    for (char& ch : typedWithSlashes)
        if (ch == '\\')
            ch = '/';
    EXPECT_EQ(NativePath(typedWithSlashes), full);
#else
    EXPECT_EQ(NativePath(full), full);
#endif
}

#ifndef _WIN32
// A folder on the way that is a link: ".." after it is the link target's parent, as for the system
// opening the file; a file name that is a link stays the name the engineer chose.
TEST(NativePath, FollowsLinkedFoldersAsTheSystemDoesAndKeepsTheFileName)
{
    scratch::Folder scratch("skymont-host");
    const fs::path here = fs::canonical(scratch.Path());
    fs::create_directories(here / "store" / "deep");
    std::ofstream(here / "store" / "x.fw") << "x";
    fs::create_directory_symlink(here / "store" / "deep", here / "shortcut");
    fs::create_symlink(here / "store" / "x.fw", here / "store" / "alias.fw");
    const InFolder in(here);

    EXPECT_EQ(NativePath("shortcut/../x.fw"), (here / "store" / "x.fw").string());
    EXPECT_EQ(NativePath("store/alias.fw"), (here / "store" / "alias.fw").string());
}
#endif

} // namespace
