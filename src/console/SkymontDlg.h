#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Env.h"
#include "console/ConsoleView.h"
#include "console/PackagePlan.h"
#include "console/RunBarrier.h"
#include "console/UploadMeter.h"
#include "console/UploadOutcome.h"
#include "upload/FirmwareSlots.h"

class CSerialPort;
class CEEPROMLoader;
class Progress;

// The engineering console: the state of one service session (antenna type, target port and
// processor, image kind, the twenty firmware slots, the library loader, the link) and the commands
// that act on it. It reaches its window only through ConsoleView and its Env.
class CSkymontDlg {
public:
    // The console with a link of its own (a CSerialPortPellor).
    CSkymontDlg(ConsoleView& view, const Env& env);
    // The console on a given link, which it does not own (a fake device, for tests).
    CSkymontDlg(ConsoleView& view, const Env& env, CSerialPort& link);
    ~CSkymontDlg();
    CSkymontDlg(const CSkymontDlg&) = delete;
    CSkymontDlg& operator=(const CSkymontDlg&) = delete;

    // Once the window exists, before it is shown: lamps, title, loaders' link and progress bar.
    void OnInitDialog();

    // --- Commands, called by the front end. A command that arrives while another one runs (the
    // window keeps dispatching messages during long work) is ignored.
    void OnTargetFile();     // "TARGET FILE"
    void OnUpload();         // "UPLOAD"
    void OnExecute();        // "EXECUTE"
    void OnConnect();        // "CONNECT" clicked
    void OnComPortChanged(); // COM port selector: selection changed
    void OnTimer(int id);    // a tick of a console timer (timer 1: the device probe)
    void OnPlanChoice(int index); // the target field after a package: entry `index` of PlanChoices()
    // A close request (close box, Enter, Escape). Returns the "ANT_TYPE" value to persist when the
    // window may close now. While a command runs it returns nothing and remembers the request; when
    // the command has returned, the console calls ConsoleView::CloseConsole().
    std::optional<uint32_t> OnClose();
    // The "ANT_TYPE" value: the antenna type as a 32-bit value (-1 is 0xFFFFFFFF).
    uint32_t AntTypeSetting() const { return static_cast<uint32_t>(m_nDdxAntennaType); }
    bool IsBusy() const { return m_bBusy; }
    bool QuitRequested() const { return m_bQuitRequested; }

    // --- Console operations.
    void RefreshSlotView();
    void UpdateAntennaControls();
    bool CheckAntennaTypeSupported();
    bool CheckAntennaTypeKnown();
    void SelectTargetFile();
    static int GetAntTypeByCString(const std::string& path, int& type);
    static int GetTargetPortConfig(const std::string& name, int& port, int& config, int type, int isDescriptor);
    void SelectNextConfig();
    static float VersionFromFileName(const std::string& path);
    void OnProbeTimer();
    bool ProbeTarget();
    int DetectImageVariant();
    // The whole upload after its confirmation: the probe, the transfer and how it ended.
    UploadOutcome RunUpload(Progress* progress);
    void ApplyLinkState();
    void SendPortSelect();
    bool ConfirmUsbPlacement();
    // True when UPLOAD has a file to send: the last file selection ran to its end (or none was made)
    // and, for firmware, the last .fw or ROM load did not fail.
    bool UploadReady() const;
    // The name of the file UPLOAD would send, empty when there is none. For antenna types 0-4 the
    // bootloader answering just before the upload picks the image, so both names are given when
    // the two image slots of the target hold different files.
    std::string UploadFileName();
    // The versions of the two firmware slots UPLOAD chooses between, each named for its bootloader,
    // when they hold different files ("1.25 (old bootloader), 1.05 (new bootloader)"); empty otherwise.
    std::string UploadVersions();
    // What a wire trace says of an upload or execute: the header (tool, port, line, target, the
    // file of each slot), the image the bootloader's answer chose, the footer (result, counts, time).
    std::string TraceHeader(const std::string& what);
    std::string TraceImage(const SentImage& image);
    std::string TraceFooter(const UploadOutcome& outcome);
    // The execute trace's last line: what went out at each line speed (`sent`: start requests
    // written, -1 where the port did not open).
    static std::string ExecuteTraceEnd(const int sent[2]);
    // A slot's version as the window shows it ("1.25"); empty when none is known.
    static std::string SlotVersionText(const CFirmwareSlot& slot);
    // What the upload confirmation tells under its question: the file UPLOAD sends, its version,
    // the target processor and its port, and the COM port chosen now; one per line.
    std::string UploadSummary();
    // The same after a package: the processors UPLOAD writes, in order, and the COM port.
    std::string PlanUploadSummary();
    // Read the user's controls into the state (COM port, CONNECT) / write the state to the controls.
    void ReadControls();
    void WriteControls();

    // --- What the dialogs, the package reader and the front ends reach.
    CLoader& CurrentLoader() { return *m_pCurrentLoader; }
    // The slot whose loader is the current one.
    CFirmwareSlot& CurrentSlot();
    CEEPROMLoader& LibraryLoader() { return *m_pLibrary; }
    CSerialPort& Link() { return *m_pLink; }
    const Env& GetEnv() const { return m_env; }
    ConsoleView& View() { return m_view; }

    // --- Console state.
    int m_nComPort = 0;         // 0-19: COM1..COM20
    int m_bConnected = 0;       // CONNECT: the link is wanted open
    int m_nImageKind = 1;       // 0 FW/A, 1 FW/X, 2 library
    int m_nTargetPort = 0;      // 0 PC Port, 1 DN Port
    int m_nDdxAntennaType = -1; // -1 none, 0-5
    int m_nPreselectedType = -1;
    int m_nConfig = 0;          // target processor within the port, 0-4
    CFirmwareSlots m_slots;     // [image kind][target port][config]
    std::string m_strLoadStatus; // "ERROR" after a failed .fw / ROM load
    // A file was chosen but not loaded (refused, abandoned, or a question cancelled): nothing of an
    // earlier selection may be uploaded until a selection runs to its end.
    bool m_bSelectionRefused = false;
    std::string m_strLibraryFile; // name of the library file loaded, empty when none
    std::string m_strVersion;    // at most 5 characters
    std::string m_strTitleBase;  // "Skymont 6.80R"
    std::string m_strChosenFile;       // the file last chosen with TARGET FILE

    // How the last UPLOAD ended (`ended` is false while one runs and before the first).
    const UploadOutcome& LastUpload() const { return m_lastUpload; }
    // What the computer ran on as the last UPLOAD began ("mains", "battery 30%"; empty when not
    // known or not looked at): each of its history lines records it.
    std::string m_strPowerAtStart;

    // --- Packages. After a package the console holds its plan, and UPLOAD writes the processor
    // chosen from it, or every processor in the plan's order ("All processors").
    std::optional<PackagePlan> m_plan;   // none after any other file
    int m_nPlanChoice = plan::kAllSteps; // a step of m_plan, or kAllSteps
    // The processor a front end asks for before the file is chosen (the command line's --target):
    // a package then starts with that step chosen and refuses a processor it does not carry.
    std::string m_strWantedTarget;
    bool m_bPlanExecute = false;         // EXECUTE the written processors once the run has ended
    // How long a processor may take to answer, from the start of its step: the port check and the
    // wait for its bootloader share it.
    uint32_t m_nPlanWaitMs = 60000;
    // Several ports running one plan at once: each port's console joins the run's barrier, so that
    // the cable question waits for every port still running. Null: this console runs alone.
    void JoinBarrier(RunBarrier* barrier, size_t index)
    {
        m_pBarrier = barrier;
        m_nBarrierIndex = index;
    }
    // The engineer asks a package run to stop once the processor being written now has ended (the
    // window's "Stop after this processor"); nothing further is sent to a processor after it.
    void RequestStopAfterStep() { m_bStopRequested = true; }
    bool StopWanted() { return m_bStopRequested || m_view.StopRequested(); }

    // How one processor of a package run ended.
    struct StepOutcome {
        enum State { NotAttempted, Written, Failed, Stopped } state = NotAttempted;
        uint8_t code = 0;
        std::string outcome; // the outcome text, or why the step did not get to a transfer
        std::string version; // the version written
    };
    struct PlanOutcome {
        std::string runId;
        std::vector<int> steps;            // the plan's steps the run was to write, in order
        std::vector<StepOutcome> outcomes; // one per entry of `steps`
        bool AllWritten() const;
    };
    // The names the window's target field offers after a package: "All processors", then each
    // step's processor; empty without a package.
    std::vector<std::string> PlanChoices() const;
    // The outcome of the last package run, for a front end that reports it in its own way.
    std::optional<PlanOutcome> m_lastPlanOutcome;
    // Writes the chosen steps of the plan in order, each as a whole upload of its processor from
    // the step's own images: the USB placement question when the cable must move (a barrier across
    // the ports of the run), the connect with its port check, the wait for the bootloader and the
    // upload. Stops at the first step that is not written, or when asked to stop; the rest are not
    // attempted. When asked, EXECUTE then goes to the written processors in the plan's order.
    PlanOutcome RunPlan();
    // The end of a run, one line per processor: written (with the version), failed (with the
    // outcome), not attempted; then the count.
    std::string PlanOutcomeText(const PlanOutcome& outcome) const;
    // The run a package is in, for its history lines; null outside a package run.
    struct PlanRunInfo {
        std::string runId;
        int step = 0;  // from 1
        int steps = 0;
        std::vector<std::string> processors; // the run's processors in order, with their images
    };
    const PlanRunInfo* PlanRun() const { return m_pPlanRun; }

private:
    class BusyScope;
    void Init();
    // The probe and the transfer of an upload: the result code; `image` and `counts` say what
    // went out (both stay empty when the transfer did not begin).
    uint8_t SendImage(Progress* progress, SentImage& image, TransferCounts& counts);
    // The image the current loader or the library would send now, with its provenance.
    SentImage ImageToSend();
    void EndCommand();
    void Connect(); // the connect command itself, also run by other commands
    void ShowLinkClosed(); // device lamp grey, UPLOAD and EXECUTE disabled
    bool LoadLibraryFile(const std::string& path);
    bool LoadFirmwareFile(const std::string& path);
    bool LoadDescriptorFile(const std::string& path, const std::string& name);
    bool LoadPackageFile(const std::string& path);
    // One whole upload of the current slot, after the confirmation: the upload window, the
    // transfer, the outcome, the history line and the lamp.
    StepOutcome UploadCurrent();
    bool MissingPackageImage(); // a package run found no image for the bootloader that answered
    void ExecuteCurrent(); // EXECUTE's requests at both baud rates, without the closing message
    void OnUploadPlan();
    // Sets port, config and the target name for a step of the plan.
    void SelectPlanStep(const PlanStep& step);
    // Connects to the current target and waits until its bootloader answers; the failure text
    // (empty when it answered).
    std::string ConnectAndWait();
    bool PlanPlacement(); // the USB placement question for the current target port, in a package run
    bool AskPlacement();  // the question alone: true for OK
    bool MoveCable();     // the same, asked once for every port of the run at its barrier
    void PlacementCancelled(); // the run stops there: the link closed, the cable on no known port
    // While a step runs, its images stand in the two step slots and the current loader is one of
    // them; the console's own slots are not read.
    void BeginStep(const PlanStep& step);
    void EndStep();
    // The slot an upload of image kind `kind` sends from now: the step's during a package run,
    // else the console's slot of the current port and config.
    CFirmwareSlot& SendingSlot(int kind);
    CFirmwareSlot m_stepSlots[2];
    const PlanStep* m_pRunStep = nullptr;
    RunBarrier* m_pBarrier = nullptr;
    size_t m_nBarrierIndex = 0;
    bool m_bStopRequested = false;
    uint32_t m_nStepStartMs = 0; // when the running step began: its wait for the target counts from here
    // Records a step that ended before its transfer (stopped, or its target never answered).
    void RecordUnsent(const PlanStep& step, const StepOutcome& outcome);
    std::string RunPlanStep(const PlanStep& step, bool first, StepOutcome& outcome);
    const PlanRunInfo* m_pPlanRun = nullptr;
    int m_nLinkPort = -1;       // the ACU port the last port-select text chose; -1 before any
    std::string m_strPlanPrefix; // "2/3 PCU, ": before the upload window's notes in a package run
    int m_nPlanLaterBlocks = 0;  // blocks of the processors still to come in a package run
    std::string m_strMissingImage; // set by RunUpload when a package has no image for the bootloader found
    void ShowTargetName();
    UploadMeter::Work MeterWork(); // what the upload window's note is computed from

    ConsoleView& m_view;
    Env m_env;
    std::unique_ptr<CSerialPort> m_pOwnLink;
    CSerialPort* m_pLink = nullptr;
    std::unique_ptr<CEEPROMLoader> m_pLibrary;
    CLoader* m_pCurrentLoader = nullptr;
    bool m_bBusy = false;
    bool m_bOpenFailed = false; // the last connect tried to open the port and could not
    bool m_bCloseRequested = false;
    bool m_bQuitRequested = false;
    UploadOutcome m_lastUpload;
};
