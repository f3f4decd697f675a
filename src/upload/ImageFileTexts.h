/*
 * Message templates for the error prompts of refused .fw and ROM file loads; where a template
 * takes the file's path, the path is its last argument.
 */
#pragma once

// The refusals of .fw and ROM file loading, each written once. "%s" is the file's path.
namespace image_file_text {

inline constexpr const char* kFwImageTooLarge =
    "FILE CANNOT BE LOADED.\r\nTHE FIRMWARE IMAGE IS LARGER THAN 131072 BYTES.\r\nFILEPATH = %s";
// %zu is a file offset: the 4 header bytes plus the index of the bad character, so a bad first
// body character is offset 4.
inline constexpr const char* kFwNotHex =
    "FILE CANNOT BE LOADED.\r\nTHE FIRMWARE TEXT HAS A CHARACTER THAT IS NEITHER A HEX DIGIT NOR WHITE SPACE "
    "AT FILE OFFSET %zu.\r\nFILEPATH = %s";
inline constexpr const char* kFwNoImage =
    "FILE CANNOT BE LOADED.\r\nTHE FILE HOLDS NO FIRMWARE IMAGE (IT IS EMPTY, OR ONLY ITS HEADER).\r\nFILEPATH = %s";
inline constexpr const char* kRomFileTooLarge =
    "FILE CANNOT BE LOADED.\r\nTHE FILE IS LARGER THAN ANY ROM FILE (%llu BYTES, AT MOST %llu).\r\nFILEPATH = %s";
inline constexpr const char* kNotRegularFile =
    "FILE CANNOT BE LOADED.\r\nTHE PATH DOES NOT NAME A REGULAR FILE.\r\nFILEPATH = %s";
inline constexpr const char* kRomNotFound = "FILE NOT FOUND!!!";
inline constexpr const char* kRomBadToken =
    "FILE CANNOT BE LOADED.\r\nWORD %d OF THE FILE HAS NO HEX WORD AT CHARACTERS 8-11.";
// Filled with the word count less one, and shown only from 65535 words on, so it reads 0xFFFE or
// more.
inline constexpr const char* kRomTooManyWords =
    "FILE CANNOT BE LOADED.\r\nFILE SIZE IS TOO LARGE TO UPLOADING.\r\nLOADING ADDRESS : 0x0000 - 0x%04X";

} // namespace image_file_text
