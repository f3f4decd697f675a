#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fwfiles/PackageReader.h"

#include "upload/FirmwareSlots.h"

// A package as a plan: one step per processor it carries, in the order they are written, each
// with the images it holds for the two bootloader generations and why it stands where it does.
// Running the plan is running each step as one whole upload of that processor.
// A step owns its images: the run writes each processor from these bytes alone, never from what an
// earlier file left in the console's slots.
struct PlanImage {
    bool present = false;
    float version = 0.0f;  // the entry's own version
    int length = 0;        // plain image bytes
    uint16_t checksum = 0; // ByteSum16 of the plain image
    bool erase = false;    // EEPROM erase after the transfer; a package entry never asks for one
    std::string plain;     // the plain image itself (`length` bytes)
};

struct PlanStep {
    int port = 0;        // 0 PC Port, 1 DN Port
    int config = 0;      // processor index on the port
    std::string name;    // as the window names it ("Antenna PCU")
    std::string token;   // as file names name it ("PCU")
    PlanImage images[2]; // [0] FW/A for an old bootloader, [1] FW/X for a new one
    std::string reason;  // why it stands at its place in the order
};

struct PackagePlan {
    std::string file;     // the package's path as chosen
    std::string sha256;   // of the package file's bytes
    PackageHeader header;
    int antennaType = -1;
    std::vector<PlanStep> steps;
};

namespace plan {

// "All processors": the choice that runs every step.
inline constexpr int kAllSteps = -1;
inline constexpr const char* kAllProcessors = "All processors";

// The plan of a package just read into `slots`, or the reason it cannot be run (nothing may be
// sent then): an entry naming a processor the family does not have on its port, two entries for
// the same processor and image kind, an entry of a kind that carries no image, an entry without a
// byte of image, a header made for an antenna model of another family than the file name's, no
// antenna type. Each step takes its images from the slots the package just filled.
struct Made {
    std::optional<PackagePlan> plan;
    std::string refusal;
};
Made MakePlan(const std::string& path, const std::string& sha256, const PackageHeader& header,
              const std::vector<PackageEntry>& entries, int antennaType, const CFirmwareSlots& slots);

// The step a name picks: the processor's name as the window shows it ("Antenna PCU"), its file-name
// token ("PCU") or "PORT:CONFIG" ("PC:1"), letter case aside. -1 when no step matches.
int FindStep(const PackagePlan& plan, const std::string& name);

// The processor a name picks for antenna type `type`, whether or not a package carries it: true
// with port and config set when the family has such a processor.
bool FindProcessor(int type, const std::string& name, int& port, int& config);

// Why a name picks no processor of the family, naming those it has: "The L4 family has no
// processor "USBL". It has: MAIN, PCU, STAB, GYRO, MODEM."
std::string NotInFamilyText(int type, const std::string& name);

// "DN Port ACU Gyro" style one-line description of a step's images for the plan table:
// "FW/A 1.05 (8000 bytes, 3A7Ch), FW/X 1.05 (...)", with ", erase after write" when asked.
std::string ImagesText(const PlanStep& step);

// The plan as the window and `skymont-cli info` show it: the header line, then one row per step
// in order ("1. PC Port  Antenna PCU  FW/A 2.10 ...  - reason").
std::string PlanText(const PackagePlan& plan);

// "package version 3 of 2024-01-31".
std::string HeaderText(const PackageHeader& header);

} // namespace plan
