#include "cli/Commands.h"

#include <cjson/cJSON.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/AntennaCatalogue.h"
#include "cli/Terminal.h"
#include "console/Format.h"
#include "console/SkymontDlg.h"
#include "library/EEPROMLoader.h"
#include "link/SerialPort.h"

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

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The file kind as the console classifies it: "ilf" exactly as typed, the others by the
// upper-cased extension.
std::string FileKind(const std::string& path)
{
    const size_t cut = path.find_last_of("\\/");
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    if (ext == "ilf")
        return "ilf";
    const std::string upper = Upper(ext);
    if (upper == "FW")
        return "fw";
    if (upper == "ROM")
        return "rom";
    if (upper == "FWX")
        return "fwx";
    if (upper == "FWP")
        return "fwp";
    return "other";
}

// One console on the terminal, as the window would hold it.
struct Session {
    Session(Answering answering, const std::string& file, CSerialPort* link = nullptr)
        : prompt(answering, file, transcript), view(prompt, transcript, SystemClock())
    {
        env.clock = &SystemClock();
        env.prompt = &prompt;
        env.pump = &NoEventPump(); // nothing to dispatch on a terminal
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
    cJSON_AddStringToObject(o, "kind", FileKind(file).c_str());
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
    std::printf("File:          %s (%s)\n", file.c_str(), FileKind(file).c_str());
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
void ExplainOpenFailure(CSerialPort& link, int comNumber)
{
    const std::string path = SerialPortPath(static_cast<unsigned>(comNumber));
    switch (link.LastOpenErrno()) {
    case EACCES:
    case EPERM:
        std::fprintf(stderr,
                     "skymont-cli: COM%d (%s) is present, but this user may not open it. On Linux, add the user "
                     "to the group that owns the device (usually dialout):\n"
                     "    sudo usermod -aG dialout \"$USER\"\n"
                     "then log out and in again (or run: newgrp dialout).\n",
                     comNumber, path.c_str());
        break;
    case ENOENT:
        std::fprintf(stderr, "skymont-cli: COM%d is not present; 'skymont-cli ports' lists the ports present.\n",
                     comNumber);
        break;
    case EBUSY:
        std::fprintf(stderr, "skymont-cli: COM%d (%s) is in use by another program.\n", comNumber, path.c_str());
        break;
    default:
        std::fprintf(stderr, "skymont-cli: COM%d (%s) cannot be opened: %s\n", comNumber, path.c_str(),
                     std::strerror(link.LastOpenErrno()));
        break;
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

void ReportNoAnswer(int waitSeconds)
{
    if (Interrupted())
        std::fprintf(stderr, "skymont-cli: interrupted while waiting for the target.\n");
    else
        std::fprintf(stderr, "skymont-cli: the target did not answer within %d s.\n", waitSeconds);
}

// TARGET FILE and, when the file selection has not connected already, CONNECT. False (with the
// reason shown) when there is nothing to go on with.
bool SelectAndConnect(Session& s, const UploadOptions& options, WaitLimit& limit)
{
    CSkymontDlg& console = *s.console;
    s.view.giveUp = [&limit]() { return limit.Over(); };
    s.view.SetComPortIndex(options.comNumber - 1);
    s.view.SetConnectChecked(false);

    console.OnTargetFile();
    if (!Loaded(console)) {
        std::fprintf(stderr, "skymont-cli: %s: nothing was loaded.\n", options.file.c_str());
        return false;
    }
    if (s.view.portCheckGaveUp || Interrupted()) {
        ReportNoAnswer(options.waitSeconds);
        return false;
    }
    if (console.m_bConnected == 0) {
        s.view.SetConnectChecked(true);
        console.OnConnect();
    }
    if (console.m_bConnected == 0) {
        if (s.view.portCheckGaveUp || Interrupted())
            ReportNoAnswer(options.waitSeconds);
        else
            ExplainOpenFailure(console.Link(), options.comNumber);
        return false;
    }
    return true;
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
    Session s(options.yes ? Answering::AllYes : Answering::Ask, options.file);
    CSkymontDlg& console = *s.console;
    Clock& clock = SystemClock();
    WaitLimit limit(clock, options.waitSeconds);
    if (!SelectAndConnect(s, options, limit))
        return 1;

    // Timer 1: one device probe every 50 ms until the target answers.
    std::printf("COM%d: waiting for the target to answer...\n", options.comNumber);
    std::fflush(stdout);
    while (!s.view.UploadEnabled()) {
        if (!s.view.TimerRunning(kProbeTimer)) {
            std::fprintf(stderr, "skymont-cli: the link to COM%d was closed.\n", options.comNumber);
            return 1;
        }
        if (Interrupted() || limit.Over()) {
            ReportNoAnswer(options.waitSeconds);
            return 1;
        }
        clock.SleepMs(kProbeTimerPeriodMs);
        console.OnTimer(kProbeTimer);
    }

    console.OnUpload();
    if (s.view.LampState(LampId::Result) != Lamp::Cyan) {
        if (s.view.UploadText().empty())
            std::fprintf(stderr, "skymont-cli: nothing was uploaded.\n");
        else if (SerialPortPath(static_cast<unsigned>(options.comNumber)).empty())
            std::fprintf(stderr, "skymont-cli: COM%d is gone: the line was dropped during the upload.\n",
                         options.comNumber);
        return 1;
    }
    if (options.execute) {
        console.OnExecute();
        if (console.Link().LastOpenErrno() != 0) {
            ExplainOpenFailure(console.Link(), options.comNumber);
            return 1;
        }
    }
    return 0;
}

int RunExecute(const UploadOptions& options)
{
    InstallInterruptHandler();
    Session s(options.yes ? Answering::AllYes : Answering::Ask, options.file);
    CSkymontDlg& console = *s.console;
    WaitLimit limit(SystemClock(), options.waitSeconds);
    s.view.giveUp = [&limit]() { return limit.Over(); };
    s.view.SetComPortIndex(options.comNumber - 1);
    console.OnTargetFile();
    if (!Identified(console)) {
        std::fprintf(stderr, "skymont-cli: %s does not identify a target.\n", options.file.c_str());
        return 1;
    }
    if (s.view.portCheckGaveUp || Interrupted()) {
        ReportNoAnswer(options.waitSeconds);
        return 1;
    }
    console.OnExecute();
    if (console.Link().LastOpenErrno() != 0) {
        ExplainOpenFailure(console.Link(), options.comNumber);
        return 1;
    }
    return 0;
}
