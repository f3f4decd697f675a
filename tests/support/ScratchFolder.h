#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Temporary folders for tests. Every folder is made fresh with a unique name under the system's
// temporary folder ($TMPDIR, else /tmp), so two runs - or two users - never share one, and it is
// removed with everything in it when it is no longer needed.
namespace scratch {

// A folder of its own, removed with its contents when the object goes.
class Folder {
public:
    // label: the start of the folder's name, to tell whose it is ("skymont-e2e" ...).
    explicit Folder(const std::string& label = "skymont-test")
    {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec)
            base = "/tmp";
        std::string pattern = (base / (label + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror(("cannot make a temporary folder " + pattern).c_str());
            std::abort();
        }
        m_path = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The running test's folder (GoogleTest programs only): made at its first use in a test and removed when that test ends,
// whether it passed or failed. Outside a test (before the first or after the last) it lives
// until the test program ends.
const std::string& TestFolder();

} // namespace scratch
