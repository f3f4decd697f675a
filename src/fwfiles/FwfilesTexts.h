#pragma once

// New refusal texts of the firmware file readers.

// Why a .fwx file was not taken, each text written once. The message names the file and the
// reason: kFwxRefused with the file name and one of the reasons below.
namespace fwx_text {

inline constexpr const char* kFwxRefused = "The file %s cannot be used:\r\n%s.\r\nNothing was loaded from it.";

inline constexpr const char* kNotJson = "it is not a descriptor file (its text is not JSON)";
inline constexpr const char* kNotAnObject = "it is not a descriptor file (its JSON text is not an object)";
inline constexpr const char* kWrongTitle = "it is not a descriptor file (TITLE_ is not \"fwx_\")";
inline constexpr const char* kMissing = "%s is missing";
inline constexpr const char* kNotText = "%s is not text";
inline constexpr const char* kNotNumber = "%s is not a number";
inline constexpr const char* kNotObject = "%s is not an object";
inline constexpr const char* kBadChecksum = "%s is not a hexadecimal number of at most 8 digits";
inline constexpr const char* kSignatureMismatch = "the %s image does not match its signature";
inline constexpr const char* kChecksumMismatch = "the %s image does not match its checksum";
inline constexpr const char* kBadSize = "the %s image's SIZE_ is %d; an image has 1 to %d bytes";
inline constexpr const char* kNotRegular = "it is not a regular file";
inline constexpr const char* kTooLarge = "it is larger than any descriptor file (%llu bytes, at most %llu)";

} // namespace fwx_text

// Package files that are not read at all.
namespace package_text {

inline constexpr const char* kNotRegular = "Can't open the package file %s: it is not a regular file.";
inline constexpr const char* kTooLarge =
    "Package file %s: it is larger than any package file (%llu bytes, at most %llu).";

} // namespace package_text
