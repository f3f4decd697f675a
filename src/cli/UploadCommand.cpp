// skymont-cli upload: the whole road on one port or on several at once, and a package's plan.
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
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/AntennaCatalogue.h"
#include "base/FileWrite.h"
#include "base/Host.h"
#include "base/KeepAwake.h"
#include "base/Power.h"
#include "cli/Parallel.h"
#include "cli/Terminal.h"
#include "base/Format.h"
#include "console/ConsoleTexts.h"
#include "base/FileName.h"
#include "console/FileKind.h"
#include "console/PackagePlan.h"
#include "console/SkymontDlg.h"
#include "console/TargetProcessors.h"
#include "console/UploadPower.h"
#include "fwfiles/PackageReader.h"
#include "history/HistoryFile.h"
#include "history/HistoryReport.h"
#include "library/EEPROMLoader.h"
#include "link/AdapterLatency.h"
#include "link/PortHolders.h"
#include "link/SerialPort.h"
#include "link/WireTrace.h"

#include "cli/CommandSupport.h"

using namespace cli;

namespace {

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
        why = TerminalText(options.file) + ": nothing was loaded.";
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

// The computer kept awake for the whole command, and whether that could not be done has been
// said: once, when the first port has its file loaded and its link open (a file refused is
// said first, with nothing else before it).
const KeepAwake* g_awake = nullptr;
std::once_flag g_notAwakeSaid;

void SayIfNotAwake()
{
    std::call_once(g_notAwakeSaid, []() {
        if (g_awake && !g_awake->Held())
            std::fprintf(stderr, "skymont-cli: %s\n", powertexts::NotAwake(g_awake->Problem()).c_str());
    });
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
    SayIfNotAwake();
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
    if (!console.LastUpload().success) {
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
                    r.device.empty() ? "-" : r.device.c_str(), r.ok ? "ok" : "FAILED", TerminalText(outcome).c_str());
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

int RunParallelUpload(const UploadOptions& options, WireTraceFile& trace, PowerPolicy& power)
{
    const Answering answering = options.yes ? Answering::AllYes : Answering::Ask;
    HistoryFile history;
    ParallelBoard board(options.comNumbers, answering, ::isatty(STDOUT_FILENO) != 0);
    std::vector<PortResult> results(options.comNumbers.size());
    std::vector<std::string> names;
    for (int com : options.comNumbers)
        names.push_back(Format("COM%d", com));
    // A package's cable question waits for every port still running.
    RunBarrier barrier(names);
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
            Session s(answering, options.file, link.Get(), &history, &output, &power);
            s.console->JoinBarrier(&barrier, i);
            result.ok = UploadOnPort(s, port, [&output](const std::string& text) { output.Line(text); }, result.why);
            // Whatever ended this port's road (before its run or after), it holds no one back.
            barrier.Leave(i);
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

// The battery before anything is sent: false (with the level and what to do said) when it is too
// low for a run, unless --ignore-power. The state found goes to every port's console.
bool CheckPower(const UploadOptions& options, PowerPolicy& power)
{
    power.limits.refuseBelow = options.minBattery;
    power.frontEndChecked = true;
    power.found = power.read();
    if (JudgePower(power.found, power.limits) == PowerVerdict::Refuse) {
        if (!options.ignorePower) {
            std::fprintf(stderr, "skymont-cli: %s\n",
                         powertexts::LowBattery(power.found.percent, options.minBattery,
                                                "or run again with --ignore-power.")
                             .c_str());
            return false;
        }
        std::fprintf(stderr, "skymont-cli: on battery at %d%%, below %d%%: going on, as --ignore-power asks.\n",
                     power.found.percent, options.minBattery);
    }
    return true;
}

std::vector<int> PortsOf(const UploadOptions& options)
{
    return options.comNumbers.size() > 1 ? options.comNumbers : std::vector<int>{options.comNumber};
}

} // namespace

int RunUpload(const UploadOptions& options)
{
    InstallInterruptHandler();
    PowerPolicy power;
    if (!CheckPower(options, power))
        return 1;
    PinAdapters(); // each COM number stays with the adapter it names now
    WireTraceFile trace;
    if (!StartTrace(options, trace))
        return 1;
    // The computer stays awake from the first byte on every port to the last outcome.
    const KeepAwake awake(KeepAwakeReason(PortsOf(options)));
    g_awake = &awake;
    if (options.comNumbers.size() > 1) {
        // Each port's question is asked once for all, without its detail: the battery is said here.
        Env env;
        env.power = &power;
        if (const std::string warning = UploadPower(env).Warning(); !warning.empty())
            std::fprintf(stderr, "skymont-cli: %s\n", warning.substr(1).c_str());
        const int status = RunParallelUpload(options, trace, power);
        SayTraceStopped(trace);
        return status;
    }
    HistoryFile history;
    TracedLink link(trace);
    Session s(options.yes ? Answering::AllYes : Answering::Ask, options.file, link.Get(), &history, nullptr, &power);
    std::string why;
    const bool ok = UploadOnPort(
        s, options,
        [&options](const std::string& text) {
            std::printf("COM%d: %s\n", options.comNumber, TerminalText(text, LineEnds::Kept).c_str());
            std::fflush(stdout);
        },
        why);
    if (!why.empty())
        std::fprintf(stderr, "skymont-cli: %s\n", why.c_str());
    SayTraceStopped(trace);
    return ok ? 0 : 1;
}

