#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/Env.h"
#include "console/ConsoleView.h"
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
