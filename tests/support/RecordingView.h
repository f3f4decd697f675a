#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/ConsoleView.h"
#include "fwfiles/PackageReader.h"
#include "support/Recorders.h"

class Clock;

// Records the package progress label.
class RecordingLabel : public PackageLabel {
public:
    void SetText(const std::string& t) override { texts.push_back(t); text = t; }
    void Show(bool v) override { visible = v; }
    std::string text = "Num";
    bool visible = false;
    std::vector<std::string> texts;
};

// A console window that records what the console shows and lets a test play the user: set the
// COM selector and CONNECT, answer modal dialogs, and read back lamps, buttons, title and timers.
// Notable events (dialogs with their texts, upload window texts, quit, close) go into `journal`,
// which a test may point at RecordingPrompt::events to see everything the user saw in one order.
class RecordingView : public ConsoleView {
public:
    struct ModalRecord {
        DialogKind kind;
        std::string title;
        std::vector<std::string> texts; // every text the dialog showed, in order (repeats folded)
        PortPicture picture = PortPicture::None;
        DialogResult result = DialogResult::Running;
    };

    explicit RecordingView(Clock& clock);

    // ConsoleView
    int ComPortIndex() const override { return comPort; }
    void SetComPortIndex(int index) override { comPort = index; }
    bool ConnectChecked() const override { return connect; }
    void SetConnectChecked(bool checked) override { connect = checked; }
    void EnableUpload(bool enabled) override { uploadEnabled = enabled; }
    void EnableExecute(bool enabled) override { executeEnabled = enabled; }
    void SetTargetName(const std::string& name) override { targetName = name; }
    void SetFirmwareIndicator(bool checked) override { firmwareIndicator = checked; }
    void SetLibIndicator(bool checked) override { libIndicator = checked; }
    void SetVersionText(const std::string& text) override { versionText = text; }
    void SetUploadFile(const std::string& text) override { uploadFile = text; }
    void SetLamp(LampId lamp, Lamp state) override;
    void SetTitle(const std::string& t) override { title = t; }
    void ShowPortNotOpened(const std::string& text) override;
    Progress* MainProgress() override { return &mainProgress; }
    PackageLabel* PackageProgressLabel() override { return &packageLabel; }
    void StartTimer(int id, int periodMs) override { timers[id] = periodMs; }
    void StopTimer(int id) override { timers.erase(id); }
    void Quit() override;
    void CloseConsole() override;
    std::string ProgramBaseName() const override { return baseName; }
    DialogResult RunModal(CModalDialog& dialog) override;
    void CreateUploadWindow(const std::string& title) override;
    void SetUploadText(const std::string& text) override;
    Progress* UploadProgress() override { return &uploadProgress; }
    void DestroyUploadWindow() override;

    bool TimerRunning(int id) const { return timers.count(id) != 0; }

    // User-side controls and what is shown.
    int comPort = 0;
    bool connect = false;
    bool uploadEnabled = false;
    bool executeEnabled = false;
    std::string targetName;
    bool firmwareIndicator = false;
    bool libIndicator = false;
    std::string versionText;
    std::string uploadFile;
    Lamp deviceLamp = Lamp::Grey;
    Lamp resultLamp = Lamp::Grey;
    std::vector<Lamp> resultLampHistory;
    std::string title;
    std::map<int, int> timers; // running console timers: id -> period
    RecordingProgress mainProgress;
    RecordingProgress uploadProgress;
    RecordingLabel packageLabel;
    std::string baseName = "skymont";

    // Modal dialogs. The USB placement confirmation takes its answers from `placementAnswers`
    // (OK when empty). The port check runs on the clock for at most `portCheckTicks` timer ticks
    // and is then cancelled. `modalScript`, when set, replaces both: it gets the dialog after its
    // initialisation and drives it (OnTimer / OnButton) to its end.
    std::deque<DialogButton> placementAnswers;
    int portCheckTicks = 20;
    std::function<void(CModalDialog&)> modalScript;
    std::vector<ModalRecord> modals;

    // Upload window.
    bool uploadWindowOpen = false;
    std::string uploadWindowTitle;
    std::vector<std::string> uploadTexts;
    std::vector<uint32_t> uploadTextTimes; // clock time at which each text was shown
    int uploadWindowsDestroyed = 0;
    uint32_t uploadWindowClosedAt = 0;

    std::vector<std::string> portNotOpened; // texts of ShowPortNotOpened, in order
    int quits = 0;
    int closeRequests = 0;
    std::function<void()> onClose; // what the front end does when asked to close
    std::vector<std::string>* journal = nullptr;

private:
    void Note(const std::string& event);
    Clock& m_clock;
};
