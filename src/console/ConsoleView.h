#pragma once
#include <string>
#include <vector>

#include "console/dialogs/ModalDialog.h"

class Progress;
class PackageLabel; // fwfiles/PackageReader.h: the package progress label (SetText, Show)

enum class Lamp { Grey, Cyan, Red };
enum class LampId { Device, Result }; // next to CONNECT; next to the target name

// The console timers. Timer 1 (50 ms) probes the target while the link is open.
inline constexpr int kProbeTimer = 1;
inline constexpr int kProbeTimerPeriodMs = 50;

// The window of the engineering console, as the console sees it. The Qt window and the command
// line implement it; tests record it. The console reaches its window only through this interface
// and its Env (prompts, clock, event pump). Every call happens on the console's thread.
class ConsoleView {
public:
    virtual ~ConsoleView() = default;

    // --- Controls the user sets (the console reads them back).
    // COM port selector: index 0-19 for "COM1".."COM20".
    virtual int ComPortIndex() const = 0;
    virtual void SetComPortIndex(int index) = 0;
    // "CONNECT" check box.
    virtual bool ConnectChecked() const = 0;
    virtual void SetConnectChecked(bool checked) = 0;

    // --- What the console shows.
    virtual void EnableUpload(bool enabled) = 0;
    virtual void EnableExecute(bool enabled) = 0;
    virtual void SetTargetName(const std::string& name) = 0;
    // After a package: the processors the engineer may choose from ("All processors" first), and
    // the one chosen; an empty list after any other file. The engineer's pick comes back through
    // CSkymontDlg::OnPlanChoice.
    virtual void SetTargetChoices(const std::vector<std::string>& /*choices*/, int /*selected*/) {}
    virtual void SetFirmwareIndicator(bool checked) = 0; // "Firmware"
    virtual void SetLibIndicator(bool checked) = 0;      // "LIB"
    virtual void SetVersionText(const std::string& text) = 0;
    // The name of the file UPLOAD would send (texts::kNoFileToUpload when there is none).
    virtual void SetUploadFile(const std::string& /*text*/) {}
    virtual void SetLamp(LampId lamp, Lamp state) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    // The COM port could not be opened although the engineer had just confirmed the cable (the USB
    // placement question's OK): `text` says which port and the system's reason. No message box is
    // shown for it; the window puts it in its status line.
    virtual void ShowPortNotOpened(const std::string& /*text*/) {}
    // The main progress bar (range 0-100 unless an operation sets another); never null.
    virtual Progress* MainProgress() = 0;
    // The package progress label (template text "Num", hidden at start); never null.
    virtual PackageLabel* PackageProgressLabel() = 0;

    // --- A package run. Each processor's step begins: the waits for its target start afresh.
    virtual void BeginPlanStep() {}
    // The engineer asked the running command to stop (Ctrl+C on a terminal).
    virtual bool StopRequested() { return false; }
    // A package run has ended and its end box was shown: `summary`, one line per processor under
    // the count, stays reachable after the box has gone (the window's status line).
    virtual void ShowRunSummary(const std::string& /*summary*/) {}
    // The next question is asked for these ports of a run at once ("COM7, COM8"); empty again
    // after it. A front end that runs one port ignores it.
    virtual void SetQuestionPorts(const std::string& /*ports*/) {}

    // --- Console timers: start (or restart) timer `id` with a period; the front end then calls
    // CSkymontDlg::OnTimer(id) on every tick until StopTimer(id).
    virtual void StartTimer(int id, int periodMs) = 0;
    virtual void StopTimer(int id) = 0;

    // --- The program.
    // Ask the application to quit (after string 144); the program ends once the running command
    // has returned. The front end still persists CSkymontDlg::AntTypeSetting() as it ends.
    virtual void Quit() = 0;
    // A close request that came while a command ran is carried out now: close the window the way
    // the close box does (which calls CSkymontDlg::OnClose() again).
    virtual void CloseConsole() = 0;
    // File name of the running executable without its directory and its extension (see
    // ProgramBaseNameOf); the modal dialogs build their titles from it.
    virtual std::string ProgramBaseName() const = 0;

    // --- Modal dialogs (port check, USB placement). The view calls dialog.OnInitDialog(), shows the
    // dialog's state, runs its timers and passes their ticks and the button presses (closing the
    // window is Cancel) to it, refreshing what it shows after each call, until dialog.Ended();
    // then returns dialog.Result(). RunDialogOnClock() is such a loop without a window.
    virtual DialogResult RunModal(CModalDialog& dialog) = 0;

    // --- The modeless upload window: a text line over a progress bar.
    virtual void CreateUploadWindow(const std::string& title) = 0;
    virtual void SetUploadText(const std::string& text) = 0;
    // The upload window's progress bar; valid between Create and Destroy.
    virtual Progress* UploadProgress() = 0;
    virtual void DestroyUploadWindow() = 0;
};
