#pragma once
// The upload roads under a device that misbehaves by plan, on the virtual clock, and an oracle
// that judges each run by what the device model stored rather than by what the tool reports.
// Shared by the seeded campaign (tests/roads) and the libFuzzer target (tests/fuzz).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace roads {

// One road: a loader operation as the console or the command line calls it.
enum class Road : uint8_t {
    R7Transfer,     // R7::CLoader::UploadImage, oldest R7/R5 bootloader
    R7XTransfer,    // R7_X::CLoader::UploadImageProbed, newer R7/R5 bootloader
    AntJTransfer,   // ANT_J::CLoader::UploadImage, older J bootloaders
    AntLTransfer,   // ANT_L::CLoader::UploadImageProbed, older L/X bootloaders
    RoutedTransfer, // CLoader::UploadImageRouted, newer J/L/X bootloaders
    R7XProbe,       // the generation probe, R7/R5
    AntLProbe,      // the generation probe, L/X
    Handshake,      // R7::CLoader / ANT_J::CLoader handshake
    WakeUp,         // ANT_L::CLoader::WakeTarget
    Identify,       // CLoader::IdentifyBootloader
    Library,        // the page upload of the four library layouts
    Execute,        // SendExecute
    Console,        // the console's upload: pre-upload probe, generation probe or identification,
                    // then the transfer of the image the answering bootloader takes (antenna types 0-5)
    Count,
};

const char* RoadName(Road road);

// What the device does with one request (one write of the tool), in the order of the writes.
enum class Act : uint8_t {
    Answer,      // answers at once
    Delay,       // answers after param/64 reply windows of the request (0 to 4 windows)
    Twice,       // answers at once and again after param/64 windows
    WrongByte,   // answers a byte other than its answer (another request's reply, 0xE1/0xE2/0xE5, noise)
    Silent,      // says nothing
    NoiseBefore, // 1-4 noise bytes, then its answer
    NoiseAfter,  // its answer, then 1-4 noise bytes
    Partial,     // takes only the first bytes of the request (param decides how many)
    WriteError,  // the write fails; the device gets nothing
    PortGone,    // the port is gone from this request on
};

struct Step {
    Act act = Act::Answer;
    uint8_t param = 0;
};

struct Plan {
    Road road = Road::R7Transfer;
    uint8_t variant = 0;  // target, bootloader kind, library family ... (per road)
    uint8_t size = 0;     // image bytes / 4 (transfers), pages - 1 (library)
    bool erase = false;   // erase the EEPROM after the transfer
    std::vector<Step> steps; // requests past the end are answered at once
};

// Bytes <-> plan. Every byte string decodes to a plan (the fuzzer's input); Encode(Decode(x))
// decodes to the same plan.
Plan Decode(const uint8_t* data, size_t size);
std::vector<uint8_t> Encode(const Plan& plan);
// A plan drawn from a seed, for the campaign.
Plan Draw(Road road, uint64_t seed);
// One line: road, variant, size, erase and the steps, for a failure report.
std::string Describe(const Plan& plan);
std::string Hex(const std::vector<uint8_t>& bytes);

enum class Outcome {
    Held,           // everything the oracle asks held
    ProtocolLimit,  // a false success that only an answer to an earlier request, still on its way
                    // or left on the line when the next request went out, can explain
    Finding,        // a fault of the tool
};

struct Verdict {
    Outcome outcome = Outcome::Held;
    std::string what;        // why, for Finding and ProtocolLimit
    int result = 0;          // the road's result (code, true/false, identification answer)
    bool success = false;    // the tool reported success
    uint32_t elapsedMs = 0;  // virtual time the road took
    uint32_t boundMs = 0;    // its give-up bound
};

Verdict Run(const Plan& plan);

const char* OutcomeName(Outcome outcome);

} // namespace roads
