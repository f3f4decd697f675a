#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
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
        m_path = MakeUnique(base, label);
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
    static std::string MakeUnique(const std::filesystem::path& base, const std::string& label)
    {
#ifdef _WIN32
        // Windows has no mkdtemp: a random name, made only if no folder of that name exists yet.
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "-%08x", static_cast<unsigned>(random()));
            const std::filesystem::path candidate = base / (label + suffix);
            std::error_code ec;
            if (std::filesystem::create_directory(candidate, ec))
                return candidate.string();
        }
        std::fprintf(stderr, "cannot make a temporary folder under %s\n", base.string().c_str());
        std::abort();
#else
        std::string pattern = (base / (label + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror(("cannot make a temporary folder " + pattern).c_str());
            std::abort();
        }
        return pattern;
#endif
    }

    std::string m_path;
};

// The running test's folder (GoogleTest programs only): made at its first use in a test and removed when that test ends,
// whether it passed or failed. Outside a test (before the first or after the last) it lives
// until the test program ends.
const std::string& TestFolder();

} // namespace scratch
