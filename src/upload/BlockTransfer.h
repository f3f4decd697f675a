#pragma once
#include <cstdint>

#include "upload/Loader.h"

class Clock;

// The one block-transfer engine of all bootloader generations. A generation is a const Rules
// record; the engine reads nothing else that differs between generations.
namespace transfer {

// How a request byte addresses its processor: (address << 4) | request nibble.
enum class Address {
    AorB,      // 0xA for target 0, 0xB for any other target (the oldest bootloaders)
    Target,    // the target index itself
    Routed,    // the processor code of the routing table [port][target]
};

// When the constant 0x58 is added to a block checksum.
enum class Term58 { Never, ProbeOnly, Always };

// How the EEPROM erase after a transfer waits for its answer.
enum class EraseWait {
    Once,      // one request, then up to 100 reads until 0xE6; 0xE6 or 0xE7
    Repeated,  // up to 10 rounds of purge, request, 100 ms pause, one read; until 0xE6 or 0xE7
};

// What the transfer makes of the erase answer.
enum class EraseMapping {
    ErasedOnly,   // 0xE6 -> 0xE0, anything else -> 0xE7
    AllButFailed, // 0xE7 stays, anything else -> 0xE0
};

// A value that differs in probe mode.
struct ByMode {
    uint32_t normal;
    uint32_t probe;
    uint32_t operator()(bool probeMode) const { return probeMode ? probe : normal; }
};

struct Rules {
    const char* name;
    Address command;              // command byte of a block packet: (address << 4) | 0xF
    uint8_t checksumStart;        // the block checksum starts at this value
    bool blockNumberInChecksum;   // both block-number bytes are added to the checksum
    Term58 term58;
    uint8_t fill;                 // data byte sent beyond the end of the image
    uint32_t pauseBeforePacketMs;
    int replyReads;               // single-byte reads per reply wait ...
    uint32_t replyWindowMs;       // ... and the elapsed-time bound of that wait
    ByMode pauseAfterFailureMs; // after a rejected block while the limit is not reached
    uint32_t pauseAfterBlockMs;   // after every block, accepted or not
    ByMode failureLimit;    // failures within one block pair that end the transfer
    bool probeMode;               // the generation knows probe mode (block 0 only)
    Address eraseRequest;         // erase request byte: (address << 4) | 0xD
    EraseWait eraseWait;
    EraseMapping eraseMapping;
};

extern const Rules kR7;      // R7::CLoader::UploadImage
extern const Rules kR7X;     // R7_X::CLoader::UploadImageProbed
extern const Rules kAntJ;    // ANT_J::CLoader::UploadImage
extern const Rules kAntL;    // ANT_L::CLoader::UploadImageProbed
extern const Rules kRouted;  // CLoader::UploadImageRouted

inline constexpr int kPacketSize = 260;
using result::kNoReply; // the preset reply byte

// A request byte: (address << 4) | nibble, or -1 when the address is outside the routing table.
int RequestByte(Address address, int target, int port, uint8_t nibble);

// Sends the loader's image; returns the result code. probe: block 0 only (where the rules allow).
uint8_t Run(const Rules& rules, R7::CLoader& loader, int target, int port, Progress* progress, bool probe);

// The EEPROM erase of a generation; returns the device's answer (0xE6, 0xE7 or for the repeated
// wait the byte last seen) before the transfer's mapping.
uint8_t Erase(const Rules& rules, R7::CLoader& loader, int target);

// The transfer's view of an erase answer.
uint8_t MapEraseAnswer(const Rules& rules, uint8_t answer);

} // namespace transfer
