#pragma once
#include <string_view>

#include "base/CommonTexts.h"

// Every text the library loader shows or returns, each written once.
namespace library::text {

// Format code above what the loader's family accepts, or not the one code the family reads.
inline constexpr std::string_view kCantReadFile = common::kCantReadFile;

// Confirmation before a library is read; %s is the product text.
inline constexpr const char* kConfirmProduct = "This library version is for Vudadaror %s. \r\nDo you want to continue?";

// Product texts by format code. The family names in front come from the antenna catalogue.
inline constexpr std::string_view kSeriesProducts = "- series products";
inline constexpr std::string_view kSeriesProductsWithLnb = "- series products included Vistrel(TM) LNB Module";
inline constexpr std::string_view kProduct300 = "x- series products";
inline constexpr std::string_view kProduct350 = "j790XH- products";
inline constexpr std::string_view kProductUnknown = "unknown";

// Upload results.
inline constexpr std::string_view kWritten = "The uploaded library data is successfully written.";
inline constexpr std::string_view kWritingError = "The uploading FAIL!!! Writing Error\r\nPlease retry to upload....";
inline constexpr std::string_view kUnknownError = "Unknown Error";

// Library files that cannot be used. Each names the file or the line, and what was wrong.
inline constexpr const char* kCantOpen = "Can't open the library file\n%s\n(%s).";
inline constexpr const char* kFileEnds = "The library file is incomplete.\nLine %d: %s was expected, but the file ends.";
inline constexpr const char* kNotANumber = "The library file is damaged.\nLine %d: a number was expected, but \"%s\" was found.";
inline constexpr const char* kTokenTooLong =
    "The library file is damaged.\nLine %d: %s of at most %d characters was expected, but one of %d characters was found.";
inline constexpr const char* kTooManyPages =
    "The library does not fit into the EEPROM.\nLine %d: the library needs more than %d pages.";
inline constexpr const char* kTooLarge =
    "Can't open the library file\n%s\n(it is larger than any library file: %llu bytes, at most %llu).";
inline constexpr const char* kNegativeEntryCount =
    "The library file is damaged.\nThe entry count is %d; it cannot be below 0.";

} // namespace library::text
