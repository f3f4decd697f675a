/*
 * Sorts a path into a FileKind by its extension, and trims the executable's name for dialog
 * titles. "ilf" is compared as typed, while the firmware extensions are compared after
 * upper-casing. So "x.ILF" is Other, while "x.Fw" is Fw.
 */
#include "console/FileKind.h"

#include <cctype>

namespace {

// The text after the last "." of the file name (empty when there is none).
std::string ExtensionOf(const std::string& path)
{
    // Only the file name is searched, so a dot in a directory name is never taken as the
    // extension.
    const std::string name = FileNameOf(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

FileKind FileKindOf(const std::string& path)
{
    const std::string ext = ExtensionOf(path);
    if (ext == "ilf")
        return FileKind::Library;
    const std::string upper = Upper(ext);
    if (upper == "FW")
        return FileKind::Fw;
    if (upper == "ROM")
        return FileKind::Rom;
    if (upper == "FWX")
        return FileKind::Fwx;
    if (upper == "FWP")
        return FileKind::Fwp;
    return FileKind::Other;
}

std::string ProgramBaseNameOf(std::string fileName)
{
    // Drops a four-character extension such as ".exe": "skymont.exe" becomes "skymont". A name
    // without one stays whole.
    if (fileName.size() > 4 && fileName[fileName.size() - 4] == '.')
        fileName.resize(fileName.size() - 4);
    return fileName;
}
