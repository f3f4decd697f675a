#pragma once
#include <climits>
#include <cstdint>
#include <vector>

// The layouts of satellite library files, as data. A library file is a stream of
// whitespace-separated tokens; each row below is one group of tokens read in order, and every
// record (header, common block, entry, group) goes into the EEPROM page image from a fresh page.
namespace library {

// Loader fields that a header number is kept in, besides going into the image.
enum class Field { None, FormatCode, Version, EntryCount, GroupCount, ItemsPerGroup, HeaderA, HeaderB, HeaderC };

enum class Tok {
    Word,     // read and not used (at most kWordLimit characters)
    Number,   // decimal integer, stored as a big-endian 16-bit word (its low 16 bits)
    Long,     // decimal integer, stored as 4 bytes, most significant first
    Name,     // stored in a zero-filled field of `width` bytes, cut to the width
    Text,     // stored in a space-filled field of `width` bytes, a zero after a shorter text
    Replaced, // a number that is read and thrown away; `value` is stored in its place
};

inline constexpr int kWordLimit = 49; // longest word token
inline constexpr int kNameLimit = 29; // longest name or text token

// A run of tokens of one kind within a row. Entries of "wide" records (long names, three
// numbers in the last row) use wideCount / wideWidth where those are set.
struct Cell {
    Tok tok;
    int count = 1;
    int wideCount = 0;
    int width = 0;
    int wideWidth = 0;
    int value = 0;
    Field into = Field::None;
};

inline Cell Words(int count) { return {Tok::Word, count}; }
inline Cell Numbers(int count, int wideCount = 0) { return {Tok::Number, count, wideCount}; }
inline Cell Number(Field into) { return {Tok::Number, 1, 0, 0, 0, 0, into}; }
inline Cell Long() { return {Tok::Long}; }
inline Cell Name(int width, int wideWidth = 0) { return {Tok::Name, 1, 0, width, wideWidth}; }
inline Cell Text(int width) { return {Tok::Text, 1, 0, width}; }
inline Cell Replaced(int value) { return {Tok::Replaced, 1, 0, 0, 0, value}; }

using Row = std::vector<Cell>;
using Rows = std::vector<Row>;

// When an entry record is wide.
enum class Wide { Never, Always, FromCode350, UnlessCode110 };
bool IsWide(Wide rule, int formatCode);

// How the format code read from header row 1 is checked.
struct FormatRule {
    enum Kind { Confirm, ExactCode } kind;
    int highest;         // Confirm: highest accepted code; ExactCode: the one code read
    int alsoExactly = 0; // Confirm: a code above `highest` that is accepted as well
};

inline constexpr int kKeep = INT_MIN; // default that leaves the field as it is

// Field values set before reading; they stay for values the file does not supply.
struct Defaults {
    int formatCode, version, entryCount, groupCount, itemsPerGroup, headerA, headerB, headerC;
};

struct Layout {
    Defaults defaults;
    FormatRule format;
    int headerRows;          // 6, or 8 with the group rows
    const Rows* commonBlock; // nullptr when the layout has none
    const Rows* entry;
    Wide wide;
    int groupItemRows;       // rows of a group item; 0 when the layout has no groups
};

extern const Rows kHeader;    // 8 rows; flat layouts read the first 6
extern const Rows kGroupHead;
extern const Rows kGroupItem; // 6 rows; the R7 layouts read the first 4

// One layout per loader class.
extern const Layout kTopLayout;
extern const Layout kAntLLayout;
extern const Layout kAntJLayout;
extern const Layout kR7Layout;
extern const Layout kR7QLayout;

// Page-write details per loader class.
struct PageWriteRules {
    uint8_t command;         // first packet byte
    int checksumFrom;        // first packet byte summed into the checksum: 0 or 3 (data only)
    bool timeBound;          // a reply wait also ends once kReplyWindowMs have passed
    bool noAckOnTimeBound;   // ... and then gives kNoAck instead of the last byte received
    bool stopAtFirstFailure; // no retries: the first failed page ends the upload
};

inline constexpr int kPacketSize = 68;
inline constexpr int kReplyReads = 100;
inline constexpr uint32_t kReplyWindowMs = 200;
inline constexpr int kFailureLimit = 10;

inline constexpr uint8_t kWritten = 0xE3;
inline constexpr uint8_t kNoAck = 0xE2;
inline constexpr uint8_t kWritingError = 0xE5;
inline constexpr uint8_t kNoReply = 0x30; // the reply byte before anything is received

inline constexpr PageWriteRules kTopRules{0x07, 0, false, false, false};
inline constexpr PageWriteRules kAntLRules{0x07, 0, true, true, false};
inline constexpr PageWriteRules kAntJRules{0x07, 3, true, false, true};
inline constexpr PageWriteRules kR7Rules{0xA7, 3, true, false, false};
inline constexpr PageWriteRules kR7QRules{0xA7, 3, true, false, false};

} // namespace library
