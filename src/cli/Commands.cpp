#include "cli/Commands.h"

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
#include "base/Format.h"
#include "console/ConsoleTexts.h"
#include "base/FileName.h"
#include "console/FileKind.h"
#include "console/PackagePlan.h"
#include "console/SkymontDlg.h"
#include "console/TargetProcessors.h"
#include "fwfiles/PackageReader.h"
#include "history/HistoryFile.h"
#include "library/EEPROMLoader.h"
#include "link/AdapterLatency.h"
#include "link/PortHolders.h"
#include "link/SerialPort.h"
#include "link/WireTrace.h"

namespace {

// A link that never opens: `info` identifies and loads a file exactly as TARGET FILE does, and the
// connect that follows the USB placement confirmation then fails without touching any device.
class RefusingLink : public CSerialPort {
public:
    int Open(const std::string&, int, int) override
    {
        m_lastOpenErrno = EPERM;
        return 0;
    }
};

// The wire trace a run was asked for: --trace FILE, else SKYMONT_TRACE; the empty text for none.
std::string TracePath(const UploadOptions& options)
{
    if (!options.trace.empty())
        return options.trace;
    const char* path = std::getenv(kTraceVariable);
    return path ? path : "";
}

// Opens the trace file when one was asked for. False, with the reason on standard error, when it
// cannot be written: the run then stops before any port is touched.
bool StartTrace(const UploadOptions& options, WireTraceFile& trace)
{
    // The file to be sent and the history are the run's own from the start: the trace may go into
    // neither.
    ProtectInput(options.file, "the file being uploaded");
    ProtectInput(DefaultHistoryPath(), "the upload history");
    const std::string path = TracePath(options);
    if (path.empty())
        return true;
    std::string error;
    if (trace.Open(path, "skymont-cli", error))
        return true;
    std::fprintf(stderr, "skymont-cli: the wire trace %s cannot be written: %s\n", path.c_str(), error.c_str());
    return false;
}

// Says why the trace ended early, when it did; the run's outcome stands either way.
void SayTraceStopped(WireTraceFile& trace)
{
    trace.Flush();
    const std::string reason = trace.StopReason();
    if (!reason.empty())
        std::fprintf(stderr, "skymont-cli: %s.\n", reason.c_str());
}

// The link of one console when its wire is traced: the plain link, recorded into the trace file.
// Get() is null when nothing is traced, and the console then makes its own link as usual.
class TracedLink {
public:
    explicit TracedLink(WireTraceFile& trace)
    {
        if (trace.IsOpen()) {
            m_real = std::make_unique<CSerialPortPellor>();
            m_traced = std::make_unique<CTracingLink>(*m_real, trace);
        }
    }
    CSerialPort* Get() { return m_traced.get(); }

private:
    std::unique_ptr<CSerialPortPellor> m_real;
    std::unique_ptr<CTracingLink> m_traced;
};

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The file kind as the console classifies it.
const char* FileKindName(const std::string& path)
{
    switch (FileKindOf(path)) {
    case FileKind::Library: return "ilf";
    case FileKind::Fw: return "fw";
    case FileKind::Rom: return "rom";
    case FileKind::Fwx: return "fwx";
    case FileKind::Fwp: return "fwp";
    case FileKind::Other: break;
    }
    return "other";
}

// One console on the terminal, as the window would hold it.
struct Session {
    Session(Answering answering, const std::string& file, CSerialPort* link = nullptr,
            UploadHistory* history = nullptr, PortOutput* output = nullptr)
        : prompt(answering, file, transcript, output), view(prompt, transcript, SystemClock())
    {
        env.clock = &SystemClock();
        env.prompt = &prompt;
        env.pump = &NoEventPump(); // nothing to dispatch on a terminal
        env.history = history;
        console = link ? std::make_unique<CSkymontDlg>(view, env, *link) : std::make_unique<CSkymontDlg>(view, env);
        console->OnInitDialog();
    }

    Transcript transcript;
    TerminalPrompt prompt;
    TerminalView view;
    Env env;
    std::unique_ptr<CSkymontDlg> console;
};

bool Identified(CSkymontDlg& console) { return !console.QuitRequested() && console.m_nDdxAntennaType >= 0; }

std::string FamilyLabel(int type) { return std::string(catalogue::kFamilies[type].label); }

// --antenna and --target, checked against what the file names before anything is opened, and
// given to the console where the file cannot say them: a ROM file names neither antenna nor
// processor, and a package's processors are chosen by --target. False with the reason when they
// contradict the file or name something the family does not have.
bool ApplyChoice(CSkymontDlg& console, const UploadOptions& o, std::string& why)
{
    const std::string name = FileNameOf(o.file);
    const FileKind kind = FileKindOf(o.file);
    int type = -1;
    if (!o.antenna.empty()) {
        type = catalogue::TypeOfFamilyName(o.antenna);
        if (type < 0) {
            why = "--antenna " + o.antenna + ": no such antenna family (R7/R5, JN, J4/J7, L4, LN or X/L7/L5).";
            return false;
        }
    }
    if (kind == FileKind::Fwx && (!o.antenna.empty() || !o.target.empty())) {
        why = name + ": a descriptor file names its antenna and processor itself; --antenna and --target are not "
                     "taken with it.";
        return false;
    }
    int named = -1; // the family the file's name gives
    if (kind == FileKind::Fw || kind == FileKind::Library)
        CSkymontDlg::GetAntTypeByCString(name, named);
    else if (kind == FileKind::Fwp)
        named = CGeneratePackageDlg::AntennaTypeOfPackageName(o.file);
    if (type >= 0 && named >= 0 && named != type) {
        why = Format("%s names the %s family; --antenna %s contradicts it.", name.c_str(), FamilyLabel(named).c_str(),
                     o.antenna.c_str());
        return false;
    }
    if (kind == FileKind::Rom && (o.antenna.empty() || o.target.empty())) {
        why = name + " is a ROM file: it names neither the antenna nor the processor. Give them with --antenna "
                     "FAMILY and --target PROCESSOR (for example --antenna L4 --target MAIN).";
        return false;
    }
    const int family = type >= 0 ? type : named;
    if (!o.target.empty()) {
        if (kind == FileKind::Library) {
            why = "--target: a library goes into the ACU's EEPROM; there is no processor to choose.";
            return false;
        }
        if (family < 0) {
            why = "--target " + o.target + ": " + name + " names no antenna family; give it with --antenna.";
            return false;
        }
        int port = 0, config = 0;
        if (!plan::FindProcessor(family, o.target, port, config)) {
            std::string names;
            for (int p = 0; p < 2; ++p)
                for (int c = 0; c < catalogue::TargetCount(family, p); ++c)
                    names += (names.empty() ? "" : ", ") + std::string(targets::kTokens[p][c]);
            why = Format(texts::kTargetNotInFamily, FamilyLabel(family).c_str(), o.target.c_str(), names.c_str());
            return false;
        }
        int filePort = -1, fileConfig = -1;
        if (kind == FileKind::Fw && CSkymontDlg::GetTargetPortConfig(name, filePort, fileConfig, family, 0) == 0
            && (filePort != port || fileConfig != config)) {
            why = Format("%s names the %s; --target %s contradicts it.", name.c_str(),
                         targets::Name(family, filePort, fileConfig, 0).c_str(), o.target.c_str());
            return false;
        }
        if (kind != FileKind::Fwp) {
            console.m_nTargetPort = port;
            console.m_nConfig = config;
            console.View().SetTargetName(targets::Name(family, port, config, 0));
        }
    }
    if (kind == FileKind::Rom)
        console.m_nDdxAntennaType = type;
    console.m_strWantedTarget = kind == FileKind::Fwp ? o.target : std::string();
    console.m_bPlanExecute = o.execute;
    console.m_nPlanWaitMs = static_cast<uint32_t>(o.waitSeconds) * 1000u;
    return true;
}

// The file selection left an image to upload: a library with a used page, or a firmware slot
// with bytes in it (the console is fresh, so every filled slot is this file's).
bool Loaded(CSkymontDlg& console)
{
    if (!Identified(console))
        return false;
    if (!console.UploadReady())
        return false;
    if (console.m_nImageKind == 2)
        return console.LibraryLoader().UsedPageCount() > 0;
    bool any = false;
    console.m_slots.ForEach([&any](CFirmwareSlot& slot) { any = any || slot.loader.imageLength > 0; });
    return any;
}

struct SlotInfo {
    int kind, port, config;
    const CFirmwareSlot* slot;
};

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

std::string VersionText(CSkymontDlg& console)
{
    if (!console.m_strVersion.empty())
        return console.m_strVersion;
    return "0.00";
}

const char* const kKindNames[3] = {"FW/A", "FW/X", "LIB"};
const char* const kPortNames[2] = {"PC Port", "DN Port"};

cJSON* PlanJson(const CSkymontDlg& console);

void PrintJson(const std::string& file, CSkymontDlg& console, const TerminalView& view, const Transcript& messages)
{
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_CreateObject(), cJSON_Delete);
    cJSON* o = root.get();
    const int type = console.m_nDdxAntennaType;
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
        cJSON_AddStringToObject(item, "checksum", Format("%04X", s.slot->loader.checksum).c_str());
        cJSON_AddStringToObject(item, "version", Format("%.2f", static_cast<double>(s.slot->version)).c_str());
        cJSON_AddBoolToObject(item, "erase", s.slot->loader.eraseAfterWrite != 0);
        cJSON_AddItemToArray(slots, item);
    }
    if (console.m_nImageKind == 2)
        cJSON_AddNumberToObject(o, "libraryPages", console.LibraryLoader().UsedPageCount());
    if (console.m_plan)
        cJSON_AddItemToObject(o, "plan", PlanJson(console));
    else
        cJSON_AddNullToObject(o, "plan");
    cJSON* list = cJSON_AddArrayToObject(o, "messages");
    for (const std::string& text : messages)
        cJSON_AddItemToArray(list, cJSON_CreateString(text.c_str()));

    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_Print(o), cJSON_free);
    std::printf("%s\n", text ? text.get() : "{}");
}

void PrintSummary(const std::string& file, CSkymontDlg& console, const TerminalView& view)
{
    const int type = console.m_nDdxAntennaType;
    std::printf("File:          %s (%s)\n", file.c_str(), FileKindName(file));
    std::printf("Antenna type:  %d (%s)\n", type, std::string(catalogue::kFamilies[type].label).c_str());
    std::printf("Target port:   %d (%s)\n", console.m_nTargetPort, kPortNames[console.m_nTargetPort == 1]);
    std::printf("Config:        %d\n", console.m_nConfig);
    std::printf("Target:        %s\n", view.TargetName().c_str());
    std::printf("Image kind:    %d (%s)\n", console.m_nImageKind, kKindNames[console.m_nImageKind == 2 ? 2 : console.m_nImageKind == 1]);
    std::printf("Version:       %s\n", VersionText(console).c_str());
    std::printf("Upload file:   %s\n", console.UploadFileName().c_str());
    for (const SlotInfo& s : FilledSlots(console))
        std::printf("Image %s, %s, config %d: %d bytes, checksum %04Xh, version %.2f%s\n", kKindNames[s.kind],
                    kPortNames[s.port], s.config, s.slot->loader.imageLength, s.slot->loader.checksum,
                    static_cast<double>(s.slot->version), s.slot->loader.eraseAfterWrite ? ", erase after write" : "");
    if (console.m_nImageKind == 2)
        std::printf("Library pages: %d\n", console.LibraryLoader().UsedPageCount());
    if (console.m_plan) {
        std::printf("Plan:          %s\n", plan::PlanText(*console.m_plan).c_str());
        std::printf("Chosen:        %s\n",
                    console.m_nPlanChoice == plan::kAllSteps
                        ? plan::kAllProcessors
                        : console.m_plan->steps[static_cast<size_t>(console.m_nPlanChoice)].name.c_str());
    }
}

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

// Why the link would not open, and what to do about it.
std::string OpenFailureText(CSerialPort& link, int comNumber)
{
    const std::string path = SerialPortPath(static_cast<unsigned>(comNumber));
    switch (link.LastOpenErrno()) {
    case EACCES:
    case EPERM:
        return Format("COM%d (%s) is present, but this user may not open it. On Linux, add the user "
                      "to the group that owns the device (usually dialout):\n"
                      "    sudo usermod -aG dialout \"$USER\"\n"
                      "then log out and in again (or run: newgrp dialout).",
                      comNumber, path.c_str());
    case ENOENT:
        return Format("COM%d is not present; 'skymont-cli ports' lists the ports present.", comNumber);
    case ESTALE: // another adapter than the one pinned to the number as the run began
        return Format("COM%d is not opened: %s. Nothing is sent to it.", comNumber,
                      AdapterChange(static_cast<unsigned>(comNumber), path).c_str());
    case EBUSY: {
        std::string text = Format("COM%d (%s) is in use by another program.", comNumber, path.c_str());
        const std::string holders = BusyPortHint(path);
        if (!holders.empty())
            text += "\nskymont-cli: " + holders;
        return text;
    }
    default:
        return Format("COM%d (%s) cannot be opened: %s", comNumber, path.c_str(),
                      std::error_code(link.LastOpenErrno(), std::generic_category()).message().c_str());
    }
}

// The one limit on the waits for the target: it starts with the first wait (the port check or
// the device probe) and ends waitSeconds later.
class WaitLimit {
public:
    WaitLimit(Clock& clock, int seconds) : m_clock(clock), m_limitMs(static_cast<uint32_t>(seconds) * 1000u) {}
    bool Over()
    {
        const uint32_t now = m_clock.NowMs();
        if (!m_start)
            m_start = now;
        return ElapsedMs(*m_start, now) >= m_limitMs;
    }
    // The next wait starts the limit again (each processor of a package has its own).
    void Restart() { m_start.reset(); }

private:
    Clock& m_clock;
    uint32_t m_limitMs;
    std::optional<uint32_t> m_start;
};

std::string NoAnswerText(int waitSeconds)
{
    if (Interrupted())
        return "interrupted while waiting for the target.";
    return Format("the target did not answer within %d s.", waitSeconds);
}

int NotWritten(const CSkymontDlg::PlanOutcome& outcome)
{
    int count = 0;
    for (const CSkymontDlg::StepOutcome& o : outcome.outcomes)
        count += o.state == CSkymontDlg::StepOutcome::Written ? 0 : 1;
    return count;
}

// TARGET FILE and, when the file selection has not connected already, CONNECT. False (with the
// reason in `why`) when there is nothing to go on with.
bool SelectAndConnect(Session& s, const UploadOptions& options, WaitLimit& limit, std::string& why)
{
    CSkymontDlg& console = *s.console;
    s.view.giveUp = [&limit]() { return limit.Over(); };
    s.view.onPlanStep = [&limit]() { limit.Restart(); };
    s.view.SetComPortIndex(options.comNumber - 1);
    s.view.SetConnectChecked(false);
    if (!ApplyChoice(console, options, why))
        return false;

    console.OnTargetFile();
    if (!Loaded(console)) {
        why = options.file + ": nothing was loaded.";
        return false;
    }
    if (s.view.portCheckGaveUp || Interrupted()) {
        why = NoAnswerText(options.waitSeconds);
        return false;
    }
    if (console.m_bConnected == 0) {
        s.view.SetConnectChecked(true);
        console.OnConnect();
    }
    if (console.m_bConnected == 0) {
        if (s.view.portCheckGaveUp || Interrupted())
            why = NoAnswerText(options.waitSeconds);
        else
            why = OpenFailureText(console.Link(), options.comNumber);
        return false;
    }
    return true;
}

// The whole road on one port: TARGET FILE, CONNECT, the wait for the target, UPLOAD and, when
// asked for, EXECUTE. `say` prints a line of the command's own. True when everything succeeded;
// otherwise `why` says what went wrong where the upload window's last text does not.
bool UploadOnPort(Session& s, const UploadOptions& options, const std::function<void(const std::string&)>& say,
                  std::string& why)
{
    CSkymontDlg& console = *s.console;
    Clock& clock = SystemClock();
    WaitLimit limit(clock, options.waitSeconds);
    if (!SelectAndConnect(s, options, limit, why))
        return false;
    // Said once per run and port: how to lower the adapter's latency timer when it is high.
    const std::string advice =
        AdapterLatencyAdvice(Format("COM%d", options.comNumber), SerialPortPath(static_cast<unsigned>(options.comNumber)));
    if (!advice.empty())
        say(advice);

    // Timer 1: one device probe every 50 ms until the target answers.
    say("waiting for the target to answer...");
    while (!s.view.UploadEnabled()) {
        if (!s.view.TimerRunning(kProbeTimer)) {
            why = Format("the link to COM%d was closed.", options.comNumber);
            return false;
        }
        if (Interrupted() || limit.Over()) {
            why = NoAnswerText(options.waitSeconds);
            return false;
        }
        clock.SleepMs(kProbeTimerPeriodMs);
        console.OnTimer(kProbeTimer);
    }

    console.OnUpload();
    if (console.m_plan) {
        // A package: the run has written its processors in turn, EXECUTE included when asked, and
        // its end (each processor's outcome) has been shown.
        if (!console.m_lastPlanOutcome) {
            why = "nothing was uploaded.";
            return false;
        }
        if (!console.m_lastPlanOutcome->AllWritten())
            why = Format("%d of %zu processors were not written.", NotWritten(*console.m_lastPlanOutcome),
                         console.m_lastPlanOutcome->steps.size());
        return console.m_lastPlanOutcome->AllWritten();
    }
    if (s.view.LampState(LampId::Result) != Lamp::Cyan) {
        if (s.view.UploadText().empty())
            why = "nothing was uploaded.";
        else if (console.LastUpload().portGone)
            why = Format(texts::kPortGoneDuringUpload, options.comNumber);
        return false;
    }
    if (options.execute) {
        console.OnExecute();
        if (console.Link().LastOpenErrno() != 0) {
            why = OpenFailureText(console.Link(), options.comNumber);
            return false;
        }
    }
    return true;
}

// How one port of a parallel upload ended.
struct PortResult {
    int com = 0;
    std::string device;
    bool ok = false;
    std::string outcome; // the upload window's last text
    std::string why;     // what went wrong besides (first line)
};

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

void PrintPortTable(const std::vector<PortResult>& results)
{
    size_t deviceWidth = std::string("Device").size();
    for (const PortResult& r : results)
        deviceWidth = std::max(deviceWidth, r.device.size());
    const int width = static_cast<int>(deviceWidth);
    std::printf("%-6s %-*s %-7s %s\n", "Port", width, "Device", "Result", "Outcome");
    for (const PortResult& r : results) {
        std::string outcome = r.outcome;
        if (!r.why.empty())
            outcome = outcome.empty() ? FirstLine(r.why) : outcome + " - " + FirstLine(r.why);
        std::printf("%-6s %-*s %-7s %s\n", ("COM" + std::to_string(r.com)).c_str(), width,
                    r.device.empty() ? "-" : r.device.c_str(), r.ok ? "ok" : "FAILED", outcome.c_str());
    }
    int failed = 0;
    for (const PortResult& r : results)
        failed += r.ok ? 0 : 1;
    if (failed == 0)
        std::printf("All %zu ports succeeded.\n", results.size());
    else
        std::printf("%d of %zu ports failed.\n", failed, results.size());
    std::fflush(stdout);
}

int RunParallelUpload(const UploadOptions& options, WireTraceFile& trace)
{
    const Answering answering = options.yes ? Answering::AllYes : Answering::Ask;
    HistoryFile history;
    ParallelBoard board(options.comNumbers, answering, ::isatty(STDOUT_FILENO) != 0);
    std::vector<PortResult> results(options.comNumbers.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < options.comNumbers.size(); ++i) {
        threads.emplace_back([&, i]() {
            PortResult& result = results[i];
            UploadOptions port = options;
            port.comNumber = options.comNumbers[i];
            result.com = port.comNumber;
            result.device = SerialPortPath(static_cast<unsigned>(port.comNumber));
            PortOutput& output = board.Port(i);
            // Each port has a console of its own, made and used on this thread only.
            TracedLink link(trace);
            Session s(answering, options.file, link.Get(), &history, &output);
            result.ok = UploadOnPort(s, port, [&output](const std::string& text) { output.Line(text); }, result.why);
            result.outcome = s.view.UploadText();
            // A package: the run's own line ("... 2 of 3 processors written") stands for the port.
            if (s.console->m_plan && s.console->m_lastPlanOutcome) {
                result.outcome = FirstLine(s.console->PlanOutcomeText(*s.console->m_lastPlanOutcome));
                result.why.clear();
            }
            if (!result.why.empty())
                output.Message("skymont-cli: " + result.why);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    board.Close();
    PrintPortTable(results);
    return std::all_of(results.begin(), results.end(), [](const PortResult& r) { return r.ok; }) ? 0 : 1;
}

} // namespace

int ParseComPort(const std::string& text)
{
    std::string digits = Upper(text);
    if (digits.rfind("COM", 0) == 0)
        digits = digits.substr(3);
    if (digits.empty() || digits.size() > 2)
        return 0;
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return 0;
    const int number = std::stoi(digits);
    return number >= 1 && number <= 20 ? number : 0;
}

int RunPorts()
{
    std::vector<unsigned> numbers;
    std::vector<std::string> descriptions;
    if (!EnumerateSerialPorts(numbers, descriptions)) {
        std::fprintf(stderr, "skymont-cli: the serial ports cannot be listed (/sys/class/tty cannot be read and "
                             "SKYMONT_PORTS is not set).\n");
        return 1;
    }
    for (size_t i = 0; i < numbers.size(); ++i)
        std::printf("COM%u\t%s\t%s\n", numbers[i], SerialPortPath(numbers[i]).c_str(),
                    i < descriptions.size() ? descriptions[i].c_str() : "");
    return 0;
}

int RunInfo(const UploadOptions& options, bool json)
{
    const std::string& file = options.file;
    RefusingLink link;
    Session s(Answering::AllYes, file, &link);
    s.view.giveUp = []() { return true; }; // never wait for a device
    std::string why;
    if (!ApplyChoice(*s.console, options, why)) {
        std::fprintf(stderr, "skymont-cli: %s\n", why.c_str());
        return 1;
    }
    s.console->OnTargetFile();
    const bool loaded = Loaded(*s.console);
    if (json)
        PrintJson(file, *s.console, s.view, s.transcript);
    else if (loaded)
        PrintSummary(file, *s.console, s.view);
    if (!loaded)
        std::fprintf(stderr, "skymont-cli: %s: nothing was loaded; UPLOAD would send no file.\n", file.c_str());
    return loaded ? 0 : 1;
}

int RunUpload(const UploadOptions& options)
{
    InstallInterruptHandler();
    PinAdapters(); // each COM number stays with the adapter it names now
    WireTraceFile trace;
    if (!StartTrace(options, trace))
        return 1;
    if (options.comNumbers.size() > 1) {
        const int status = RunParallelUpload(options, trace);
        SayTraceStopped(trace);
        return status;
    }
    HistoryFile history;
    TracedLink link(trace);
    Session s(options.yes ? Answering::AllYes : Answering::Ask, options.file, link.Get(), &history);
    std::string why;
    const bool ok = UploadOnPort(
        s, options,
        [&options](const std::string& text) {
            std::printf("COM%d: %s\n", options.comNumber, text.c_str());
            std::fflush(stdout);
        },
        why);
    if (!why.empty())
        std::fprintf(stderr, "skymont-cli: %s\n", why.c_str());
    SayTraceStopped(trace);
    return ok ? 0 : 1;
}

int RunExecute(const UploadOptions& options)
{
    InstallInterruptHandler();
    PinAdapters();
    WireTraceFile trace;
    if (!StartTrace(options, trace))
        return 1;
    TracedLink link(trace);
    Session s(options.yes ? Answering::AllYes : Answering::Ask, options.file, link.Get());
    CSkymontDlg& console = *s.console;
    WaitLimit limit(SystemClock(), options.waitSeconds);
    s.view.giveUp = [&limit]() { return limit.Over(); };
    s.view.SetComPortIndex(options.comNumber - 1);
    std::string why;
    if (FileKindOf(options.file) == FileKind::Fwp && options.target.empty())
        why = FileNameOf(options.file) + " is a package: name the processor to start with --target "
                                         "('skymont-cli info' lists the package's processors).";
    if (!why.empty() || !ApplyChoice(console, options, why)) {
        std::fprintf(stderr, "skymont-cli: %s\n", why.c_str());
        return 1;
    }
    console.OnTargetFile();
    if (!Identified(console)) {
        std::fprintf(stderr, "skymont-cli: %s does not identify a target.\n", options.file.c_str());
        return 1;
    }
    // A file the window would refuse (its message has been shown) leaves nothing to start either.
    if (!Loaded(console)) {
        std::fprintf(stderr, "skymont-cli: %s: nothing was loaded; EXECUTE sends nothing.\n", options.file.c_str());
        return 1;
    }
    if (s.view.portCheckGaveUp || Interrupted()) {
        std::fprintf(stderr, "skymont-cli: %s\n", NoAnswerText(options.waitSeconds).c_str());
        return 1;
    }
    console.OnExecute();
    SayTraceStopped(trace);
    if (console.Link().LastOpenErrno() != 0) {
        std::fprintf(stderr, "skymont-cli: %s\n", OpenFailureText(console.Link(), options.comNumber).c_str());
        return 1;
    }
    return 0;
}

std::vector<int> ParseComRange(const std::string& text)
{
    const size_t dash = text.find('-');
    if (dash == std::string::npos)
        return {};
    const int first = ParseComPort(text.substr(0, dash));
    const int last = ParseComPort(text.substr(dash + 1));
    if (first == 0 || last == 0 || last < first)
        return {};
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers.push_back(n);
    return numbers;
}
