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
#include "console/FileKind.h"
#include "console/SkymontDlg.h"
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

// TARGET FILE and, when the file selection has not connected already, CONNECT. False (with the
// reason in `why`) when there is nothing to go on with.
bool SelectAndConnect(Session& s, const UploadOptions& options, WaitLimit& limit, std::string& why)
{
    CSkymontDlg& console = *s.console;
    s.view.giveUp = [&limit]() { return limit.Over(); };
    s.view.SetComPortIndex(options.comNumber - 1);
    s.view.SetConnectChecked(false);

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

int RunInfo(const std::string& file, bool json)
{
    RefusingLink link;
    Session s(Answering::AllYes, file, &link);
    s.view.giveUp = []() { return true; }; // never wait for a device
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
