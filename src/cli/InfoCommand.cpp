// skymont-cli info: what TARGET FILE makes of a file, and a package's plan, without a port.
#include <cjson/cJSON.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/AntennaCatalogue.h"
#include "base/FileWrite.h"
#include "base/Host.h"
#include "cli/Parallel.h"
#include "cli/Terminal.h"
#include "base/CommonTexts.h"
#include "base/Format.h"
#include "console/ConsoleTexts.h"
#include "base/FileName.h"
#include "console/FileKind.h"
#include "console/PackagePlan.h"
#include "console/SkymontDlg.h"
#include "console/TargetProcessors.h"
#include "fwfiles/PackageReader.h"
#include "history/HistoryFile.h"
#include "history/HistoryReport.h"
#include "library/EEPROMLoader.h"
#include "link/AdapterLatency.h"
#include "link/PortHolders.h"
#include "link/SerialPort.h"
#include "link/WireTrace.h"
#include "upload/Loader.h"

#include "cli/CommandSupport.h"

using namespace cli;

namespace {

// A filled firmware slot with its kind, port and config indices and a pointer to the slot inside
// console.m_slots, so it is used only while that console exists.
struct SlotInfo {
    int kind, port, config;
    const CFirmwareSlot* slot;
};

// Walks the slot table by kind, then port, then config, and keeps each slot whose loaded image has
// a positive length. Both outputs therefore list slots in that order. An empty table gives an
// empty list, which prints no slot lines and an empty JSON array.
std::vector<SlotInfo> FilledSlots(CSkymontDlg& console)
{
    std::vector<SlotInfo> filled;
    for (int kind = 0; kind < CFirmwareSlots::kKinds; ++kind)
        for (int port = 0; port < CFirmwareSlots::kPorts; ++port)
            for (int config = 0; config < CFirmwareSlots::kConfigs; ++config) {
                const CFirmwareSlot& slot = console.m_slots.at(kind, port, config);
                if (slot.loader.imageLength > 0)
                    filled.push_back({kind, port, config, &slot});
            }
    return filled;
}

// The console's version text, or "0.00" when it holds none, so both outputs always show a version.
std::string VersionText(CSkymontDlg& console)
{
    if (!console.m_strVersion.empty())
        return console.m_strVersion;
    return "0.00";
}

// Both tables are indexed by number: kind by image kind, and port 0 for the PC port and 1 for the
// DN port, matching how PlanJson names a step's port.
const char* const* const kKindNames = common::kImageKinds;
const char* const kPortNames[2] = {"PC Port", "DN Port"};

// Declared ahead because PrintJson, defined before it, adds the plan object through it.
cJSON* PlanJson(const CSkymontDlg& console);

// The image of a ROM file as its load makes it, though the console refused the file for want of
// an antenna and kept none of it.
struct RomImage {
    // The loader's image length in bytes and its 16-bit checksum; PrintJson prints the checksum as
    // four hex digits.
    int length = 0;
    uint16_t checksum = 0;
};

// A prompt that shows nothing: the console has told the user about the file already.
class QuietPrompt : public Prompt {
public:
    // Every box is answered OK without printing anything, so the load never stops on a question.
    PromptAnswer Show(const std::string&, const std::string&, PromptIcon, PromptButtons) override
    {
        return PromptAnswer::Ok;
    }
    void Beep() override {}
    // No file is ever chosen.
    std::optional<std::string> ChooseFile(const std::string&) override { return std::nullopt; }
};

// Loads the file into a loader of its own, apart from any console, with a prompt that shows
// nothing. A load that returns "ERROR" gives no image; any other result gives the loader's length
// and checksum.
std::optional<RomImage> ReadRomImage(const std::string& path)
{
    QuietPrompt quiet;
    CLoader loader;
    // Set before the load so any box it shows goes to the silent prompt; `quiet` lives in this
    // frame and outlives the call.
    loader.env.prompt = &quiet;
    if (loader.LoadFirmwareFile(path, 0, 0) == "ERROR")
        return std::nullopt;
    return RomImage{loader.imageLength, loader.checksum};
}

// Builds one JSON object from the console's state after the target-file step and prints it on
// stdout. The unique_ptr frees the whole tree on return, including every item added to it.
// Optional parts either appear as null or are left out. Family and uploadFile are null when
// unknown or empty, and so is plan when there is none. libraryPages appears only for image kind 2,
// and romImage only when `rom` is given. Messages are the transcript's texts in order.
void PrintJson(const std::string& file, CSkymontDlg& console, const TerminalView& view, const Transcript& messages,
               const std::optional<RomImage>& rom = std::nullopt)
{
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_CreateObject(), cJSON_Delete);
    cJSON* o = root.get();
    const int type = console.m_nDdxAntennaType;
    // A type below zero, or one equal to catalogue::kTypeCount or above, is reported as
    // antennaType -1 with a null family instead of indexing kFamilies.
    const bool known = type >= 0 && type < catalogue::kTypeCount;
    cJSON_AddStringToObject(o, "file", file.c_str());
    cJSON_AddStringToObject(o, "kind", FileKindName(file));
    cJSON_AddNumberToObject(o, "antennaType", known ? type : -1);
    if (known)
        cJSON_AddStringToObject(o, "family", std::string(catalogue::kFamilies[type].label).c_str());
    else
        cJSON_AddNullToObject(o, "family");
    cJSON_AddNumberToObject(o, "targetPort", console.m_nTargetPort);
    cJSON_AddNumberToObject(o, "config", console.m_nConfig);
    cJSON_AddStringToObject(o, "targetName", view.TargetName().c_str());
    cJSON_AddNumberToObject(o, "imageKind", console.m_nImageKind);
    cJSON_AddStringToObject(o, "version", VersionText(console).c_str());
    const std::string uploadFile = console.UploadFileName();
    if (uploadFile.empty())
        cJSON_AddNullToObject(o, "uploadFile");
    else
        cJSON_AddStringToObject(o, "uploadFile", uploadFile.c_str());
    cJSON* slots = cJSON_AddArrayToObject(o, "slots");
    for (const SlotInfo& s : FilledSlots(console)) {
        cJSON* item = cJSON_CreateObject();
        cJSON_AddNumberToObject(item, "imageKind", s.kind);
        cJSON_AddNumberToObject(item, "port", s.port);
        cJSON_AddNumberToObject(item, "config", s.config);
        cJSON_AddNumberToObject(item, "length", s.slot->loader.imageLength);
        // The checksum is four upper-case hex digits (0x0A3F gives "0A3F"), and the version has
        // two decimals.
        cJSON_AddStringToObject(item, "checksum", Format("%04X", s.slot->loader.checksum).c_str());
        cJSON_AddStringToObject(item, "version", Format("%.2f", static_cast<double>(s.slot->version)).c_str());
        cJSON_AddBoolToObject(item, "erase", s.slot->loader.eraseAfterWrite != 0);
        cJSON_AddItemToArray(slots, item);
    }
    // The library page count is only meaningful for image kind 2, so it is added for no other
    // kind.
    if (console.m_nImageKind == 2)
        cJSON_AddNumberToObject(o, "libraryPages", console.LibraryLoader().UsedPageCount());
    if (rom) {
        cJSON* image = cJSON_AddObjectToObject(o, "romImage");
        cJSON_AddNumberToObject(image, "length", rom->length);
        cJSON_AddStringToObject(image, "checksum", Format("%04X", rom->checksum).c_str());
    }
    if (console.m_plan)
        cJSON_AddItemToObject(o, "plan", PlanJson(console));
    else
        cJSON_AddNullToObject(o, "plan");
    cJSON* list = cJSON_AddArrayToObject(o, "messages");
    for (const std::string& text : messages)
        cJSON_AddItemToArray(list, cJSON_CreateString(text.c_str()));

    // cJSON_Print returns a string that must be freed with cJSON_free, or null on failure, in
    // which case "{}" is printed instead.
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_Print(o), cJSON_free);
    std::printf("%s\n", JsonForTerminal(text ? text.get() : "{}").c_str());
}

// The human-readable counterpart of PrintJson, printed only when something was loaded. It gives
// one labelled line per console field, one line per filled slot and, with a plan, the plan and its
// chosen step.
void PrintSummary(const std::string& file, CSkymontDlg& console, const TerminalView& view)
{
    // Names from the file (its own name, a package's header and entry words) as TerminalText: each
    // on its one line, the plan with the line ends of its list.
    const auto safe = [](const std::string& text) { return TerminalText(text); };
    const int type = console.m_nDdxAntennaType;
    std::printf("File:          %s (%s)\n", safe(file).c_str(), FileKindName(file));
    std::printf("Antenna type:  %d (%s)\n", type, std::string(catalogue::kFamilies[type].label).c_str());
    // A target port of 1 shows "DN Port"; any other value shows "PC Port".
    std::printf("Target port:   %d (%s)\n", console.m_nTargetPort, kPortNames[console.m_nTargetPort == 1]);
    std::printf("Config:        %d\n", console.m_nConfig);
    std::printf("Target:        %s\n", safe(view.TargetName()).c_str());
    // Kind 2 names kKindNames[2] and kind 1 names kKindNames[1]; any other value falls back to
    // kKindNames[0].
    std::printf("Image kind:    %d (%s)\n", console.m_nImageKind, kKindNames[console.m_nImageKind == 2 ? 2 : console.m_nImageKind == 1]);
    std::printf("Version:       %s\n", safe(VersionText(console)).c_str());
    std::printf("Upload file:   %s\n", safe(console.UploadFileName()).c_str());
    for (const SlotInfo& s : FilledSlots(console))
        std::printf("Image %s, %s, config %d: %d bytes, checksum %04Xh, version %.2f%s\n", kKindNames[s.kind],
                    kPortNames[s.port], s.config, s.slot->loader.imageLength, s.slot->loader.checksum,
                    static_cast<double>(s.slot->version), s.slot->loader.eraseAfterWrite ? ", erase after write" : "");
    if (console.m_nImageKind == 2)
        std::printf("Library pages: %d\n", console.LibraryLoader().UsedPageCount());
    if (console.m_plan) {
        // The plan's text keeps its line ends, so its list prints one step per line.
        std::printf("Plan:          %s\n", TerminalText(plan::PlanText(*console.m_plan), LineEnds::Kept).c_str());
        // plan::kAllSteps shows the all-processors text; any other choice is used as an index into
        // the plan's steps.
        std::printf("Chosen:        %s\n",
                    safe(console.m_nPlanChoice == plan::kAllSteps
                             ? plan::kAllProcessors
                             : console.m_plan->steps[static_cast<size_t>(console.m_nPlanChoice)].name)
                        .c_str());
    }
}

// Called only when console.m_plan is set. The returned object belongs to the caller, which
// attaches it to the root so it is freed with it. The date is zero-padded to four, two and two
// digits.
cJSON* PlanJson(const CSkymontDlg& console)
{
    const PackagePlan& p = *console.m_plan;
    cJSON* o = cJSON_CreateObject();
    cJSON_AddStringToObject(o, "package", p.file.c_str());
    cJSON_AddStringToObject(o, "sha256", p.sha256.c_str());
    cJSON_AddStringToObject(o, "antenna", p.header.antenna.c_str());
    cJSON_AddNumberToObject(o, "structure", p.header.structure);
    cJSON_AddNumberToObject(o, "packageVersion", p.header.version);
    cJSON_AddStringToObject(o, "date", Format("%04d-%02d-%02d", p.header.year, p.header.month, p.header.day).c_str());
    cJSON_AddStringToObject(o, "chosen", console.m_nPlanChoice == plan::kAllSteps
                                             ? plan::kAllProcessors
                                             : p.steps[static_cast<size_t>(console.m_nPlanChoice)].name.c_str());
    cJSON* steps = cJSON_AddArrayToObject(o, "steps");
    for (const PlanStep& step : p.steps) {
        cJSON* item = cJSON_CreateObject();
        cJSON_AddNumberToObject(item, "port", step.port);
        cJSON_AddStringToObject(item, "portName", step.port == 1 ? "DN" : "PC");
        cJSON_AddNumberToObject(item, "config", step.config);
        cJSON_AddStringToObject(item, "name", step.name.c_str());
        cJSON_AddStringToObject(item, "token", step.token.c_str());
        cJSON_AddStringToObject(item, "reason", step.reason.c_str());
        // Each step has two images: index 0 is written as "fwa" and index 1 as "fwx". An absent
        // image is written as null rather than left out, so both keys are always present.
        for (int kind = 0; kind < 2; ++kind) {
            const PlanImage& image = step.images[kind];
            if (!image.present) {
                cJSON_AddNullToObject(item, kind == 0 ? "fwa" : "fwx");
                continue;
            }
            cJSON* im = cJSON_AddObjectToObject(item, kind == 0 ? "fwa" : "fwx");
            cJSON_AddStringToObject(im, "version", Format("%.2f", static_cast<double>(image.version)).c_str());
            cJSON_AddNumberToObject(im, "length", image.length);
            cJSON_AddStringToObject(im, "checksum", Format("%04X", image.checksum).c_str());
            cJSON_AddBoolToObject(im, "erase", image.erase);
        }
        cJSON_AddItemToArray(steps, item);
    }
    return o;
}

} // namespace

// Runs the console's target-file step with a link in place of a port, answering every question
// Yes, and then reports. The exit status is 0 only when something was loaded. It is 1 when the
// choice is refused or nothing loaded. JSON is printed even when nothing loaded; the summary is
// printed only when something did.
int RunInfo(const UploadOptions& options, bool json)
{
    const std::string& file = options.file;
    // The session holds a pointer to this link, which lives in this frame for the whole command.
    RefusingLink link;
    Session s(Answering::AllYes, file, &link);
    s.view.giveUp = []() { return true; }; // never wait for a device
    s.view.placementUnasked = true;         // nothing is connected: there is no cable to ask about
    std::string why;
    // On refusal ApplyChoice explains why in `why`, which is printed on stderr.
    if (!ApplyChoice(*s.console, options, why)) {
        std::fprintf(stderr, "skymont-cli: %s\n", why.c_str());
        // A ROM file without an antenna is refused as TARGET FILE refuses it, but what it holds
        // can still be seen.
        if (json && FileKindOf(file) == FileKind::Rom && options.antenna.empty())
            PrintJson(file, *s.console, s.view, s.transcript, ReadRomImage(file));
        return 1;
    }
    // Runs only after ApplyChoice has accepted the options; Loaded then tells whether the step
    // left anything to upload.
    s.console->OnTargetFile();
    const bool loaded = Loaded(*s.console);
    if (json)
        PrintJson(file, *s.console, s.view, s.transcript);
    else if (loaded)
        PrintSummary(file, *s.console, s.view);
    // Goes to stderr so that, in JSON mode, stdout holds nothing but the JSON.
    if (!loaded)
        std::fprintf(stderr, "skymont-cli: %s: nothing was loaded; UPLOAD would send no file.\n",
                     TerminalText(file).c_str());
    return loaded ? 0 : 1;
}

