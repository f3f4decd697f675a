#pragma once
#include <string>

// Texts that more than one subsystem shows or reads, each written once.
namespace common {

// The refusal of a file whose format version is not one this program reads (library files and
// firmware packages alike).
inline constexpr const char* kCantReadFile = "Can't Read File.\n Check File Version.";

// String 142: the start of the message for a file this version does not support; the supported
// families or structures follow it.
inline constexpr const char* kNotSupported142 =
    "The file is not supported by this version of Vudadaror Skymont. \r\nSUPPORT LIST : ";

// The ACU's two target ports by index: 0 the "PC Port", 1 the "DN Port".
inline constexpr const char* kPortNames[2] = {"PC", "DN"};
// The port's word for any index (out of range: the PC Port, as the console treats it).
inline std::string PortWord(int port) { return kPortNames[port == 1 ? 1 : 0]; }

// The image kinds by index, as every record and text names them: 0 the image for an old
// bootloader, 1 the one for a new bootloader, 2 a library.
inline constexpr const char* kImageKinds[3] = {"FW/A", "FW/X", "LIB"};
// The firmware image kind's word for any index other than 2 (out of range: FW/A).
inline const char* FirmwareKind(int kind) { return kImageKinds[kind == 1 ? 1 : 0]; }

// The box shown when a firmware file cannot be read: the loaders' "file failed" result text and
// the path of the file.
inline constexpr const char* kFileLoadingFail = "FILE loading FAIL!!!";
inline std::string FileFailedText(const std::string& path)
{
    return std::string(kFileLoadingFail) + "\r\nFILEPATH = " + path;
}

} // namespace common
