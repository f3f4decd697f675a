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
    Package,        // a package run of three processors on both ACU ports (L4: GYRO on the DN Port,
                    // then PCU and MAIN on the PC Port), bootloader generations mixed by the variant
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
    Partial,     // takes only part of the request: param % 4 = nothing, the first byte, half, all but the last
    WriteError,  // the write fails; the device gets nothing
    PortGone,    // the port is gone from this request on
};

struct Step {
    Act act = Act::Answer;
    uint8_t param = 0;
};

// The classes a step falls into: within one class every parameter makes the tool do the same
// thing, so one representative of each class stands for all of them. The campaign draws its steps
// class by class, the enumeration tries every class at every request, and every report (the
// fuzzer's included) names a step by its class.
//   delay, twice (the second answer): at once, inside the window, just outside it, inside the
//     drain after it, after the drain;
//   wrong: each reply byte the protocols know (0xAB 0xBB 0xE0-0xE8), and one noise byte;
//   partial: nothing, the first byte only, half, all but the last;
//   noise-before, noise-after, silent, write-error, port-gone.
struct StepClass {
    const char* name;   // "delay/after-drain"
    Act act;
    uint8_t lo, hi;     // the parameters of the class (for wrong and partial: param modulo their count)
    uint8_t param;      // its representative
    Step Representative() const { return {act, param}; }
};

// Every class of a faulty step, in a fixed order (Answer is no fault and has no class here).
const std::vector<StepClass>& FaultClasses();
// The name of the class a step belongs to ("answer" for Answer).
std::string ClassName(const Step& step);

struct Plan {
    Road road = Road::R7Transfer;
    uint8_t variant = 0;  // target, bootloader kind, library family ... (per road)
    uint8_t size = 0;     // image bytes / 4 (transfers; kLargestImage: 131072 bytes), pages - 1 (library)
    bool erase = false;   // erase the EEPROM after the transfer
    uint8_t port = 0;     // the ACU port the device listens on: 0 PC Port, 1 DN Port (only where
                          // the family has targets on the DN Port; otherwise the PC Port)
    std::vector<Step> steps; // requests past the end are answered at once
    // The package road's faults of the engineer's side (not carried by Encode):
    int stopAt = -1;          // "stop after this processor" asked as request stopAt is written
    int cancelQuestion = -1;  // the placement question answered Cancel: 0 the first, 1 the cable move
};

// Plan::size of the largest image a slot holds (131072 bytes, 513 blocks: block numbers past 255).
inline constexpr uint8_t kLargestImage = 255;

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
    std::string limitClass;  // for ProtocolLimit: the class of limit, named by the step that made it
    int result = 0;          // the road's result (code, true/false, identification answer)
    bool success = false;    // the tool reported success
    uint32_t elapsedMs = 0;  // virtual time the road took
    uint32_t boundMs = 0;    // its give-up bound
    uint32_t requests = 0;   // writes the tool tried (the plan's steps past this never applied)
};

Verdict Run(const Plan& plan);

// Every setting of a road the enumeration tries, as plans without steps: each target the road
// addresses on each ACU port the family has processors on, old and new bootloader, the library
// layouts and antenna types, image sizes of 1, 2 and 3 blocks (1-3 pages), erase on and off;
// and for the transfers and the console the largest image (size kLargestImage).
std::vector<Plan> Settings(Road road);

// The requests around the block number's high byte turning 1 (blocks 250-261 of the largest
// image): where the enumeration puts the faults of a largest-image setting, one at a time.
inline constexpr size_t kLargestFaultsFrom = 250, kLargestFaultsTo = 262;

// The package road's faults of the engineer's side: a stop asked at every request of the clean
// run, and each placement question cancelled.
std::vector<Plan> EngineerFaults(const Plan& setting, uint32_t requests);

// Every road, in order.
std::vector<Road> AllRoads();

const char* OutcomeName(Outcome outcome);

} // namespace roads
