#pragma once
#include <QDialog>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "base/Env.h"
#include "console/ConsoleView.h"
#include "gui/QtBridges.h"
#include "gui/QtPrompt.h"

class CSerialPort;
class CSkymontDlg;
class CElidedLabel;
class CHistoryWindow;
class CUploadWindow;
class QCheckBox;
class CPortSelector;
class QGroupBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
struct PowerPolicy;

// What the console window runs on. Empty fields take the window's own: the Qt message boxes and
// file dialog, the steady clock, and a serial link of the console's own.
struct ConsoleWindowSetup {
    Prompt* prompt = nullptr;
    Clock* clock = nullptr;
    CSerialPort* link = nullptr;
    UploadHistory* history = nullptr; // where the console records its uploads; none: not recorded
    PowerPolicy* power = nullptr;     // the battery check and keep-awake of an upload; none: neither
    QString historyPath; // the history file that HISTORY lists; empty: none is kept
    // Answer the modal dialogs without showing them: OK for the USB placement, Cancel for the port
    // check (used to take pictures of the window without a person in front of it).
    bool answerDialogs = false;
    // Answer only the USB placement question with OK; the port check runs as usual.
    bool answerPlacement = false;
    // Called with each text the upload window shows, as it shows it (the hidden upload mode
    // prints them for a measurement).
    std::function<void(const std::string&)> onUploadText;
    // When set, the window appends one line to this file whenever what it shows changes (title,
    // lamps, commands enabled, CONNECT, COM port, status line, upload window, where its buttons
    // are on the screen), so that a test driving the real window from outside can follow it.
    QString stateFile;
    // Where the USB adapters' latency timers are read (see DefaultLatencyRoot); empty: the system's.
    QString latencyRoot;
    // When the link is traced: why the wire trace stopped being written part-way ("the wire trace
    // PATH was stopped: why"), empty while it is written. Asked after each command that used the
    // link; the window says it once, under the status line's text.
    std::function<std::string()> traceStopReason;
};

// What a box that says COMn could not be opened adds under its text: why, when the link knows
// (another program holds the port, naming it when it can be seen; or this user may not use the
// device). Empty for any other box and any other reason.
std::string PortOpenErrorDetail(const std::string& boxText, int comNumber, int openErrno);
// That explanation for any failed open of COMn (empty for reasons it has nothing to add to).
std::string PortOpenHint(int comNumber, int openErrno);

// Where a window of `wanted` size opens beside the console (`anchor`, its frame) within the screen's
// free area: to its right, else its left, else under or over it, when there is room; otherwise as
// far from it as the area allows. A window larger than the area is made to fit (room is left for
// the frame the desktop adds).
QRect PlaceBeside(const QRect& anchor, const QSize& wanted, const QRect& area);

// The engineering console window: shows the console's state and passes the user's commands, the
// console timers and close requests to it.
class CSkymontWindow : public QDialog, public ConsoleView {
    Q_OBJECT
public:
    explicit CSkymontWindow(const ConsoleWindowSetup& setup = {}, QWidget* parent = nullptr);
    ~CSkymontWindow() override;

    CSkymontDlg& Console() { return *m_console; }
    Lamp LampState(LampId lamp) const { return lamp == LampId::Device ? m_deviceLamp : m_resultLamp; }
    // True once the window has closed for good (close request accepted, or quit).
    bool Finished() const { return m_finished; }

    // Writes the "ANT_TYPE" setting (a 32-bit value) to the user's settings.
    static void StoreAntType(uint32_t value);

    // ConsoleView
    int ComPortIndex() const override;
    void SetComPortIndex(int index) override;
    bool ConnectChecked() const override;
    void SetConnectChecked(bool checked) override;
    void EnableUpload(bool enabled) override;
    void EnableExecute(bool enabled) override;
    void SetTargetName(const std::string& name) override;
    void SetTargetChoices(const std::vector<std::string>& choices, int selected) override;
    void SetFirmwareIndicator(bool checked) override;
    void SetLibIndicator(bool checked) override;
    void SetVersionText(const std::string& text) override;
    void SetUploadFile(const std::string& text) override;
    void SetLamp(LampId lamp, Lamp state) override;
    void SetTitle(const std::string& title) override;
    void ShowPortNotOpened(const std::string& text) override;
    void ShowRunSummary(const std::string& summary) override;
    Progress* MainProgress() override { return &m_mainProgress; }
    PackageLabel* PackageProgressLabel() override { return &m_packageLabel; }
    void StartTimer(int id, int periodMs) override;
    void StopTimer(int id) override;
    void Quit() override;
    void CloseConsole() override;
    std::string ProgramBaseName() const override;
    DialogResult RunModal(CModalDialog& dialog) override;
    void CreateUploadWindow(const std::string& title) override;
    void SetUploadText(const std::string& text) override;
    Progress* UploadProgress() override { return &m_uploadProgress; }
    void DestroyUploadWindow() override;

    // The status line under the commands: the last outcome, or a note about the chosen port. It
    // stays until the user's next command.
    QString StatusText() const;

    // QDialog: Enter and Escape close the console like its close box.
    void accept() override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void BuildControls();
    void ShowHistory();
    // Runs one console entry point; once the outermost one has returned, carries out a quit. A
    // command of the user's clears the status line first; a timer tick does not.
    void Dispatch(const std::function<void()>& command, bool userCommand = true);
    void SetStatus(const QString& text);
    bool eventFilter(QObject* watched, QEvent* event) override;
    std::string m_runSummary; // the last package run's end, while the status line names it
    // After a probe tick: notes whether the port answering is present, and when a port seen
    // present has gone (adapter pulled), says so and closes the link, CONNECT unticked, so that
    // ticking CONNECT reconnects once it is back.
    void WatchPort();
    // True when the device of the link's COM port, present while its target answered, is gone now.
    bool PortGone() const;
    // Once per connection, when its target first answers: how to lower the USB adapter's latency
    // timer, in the status line, when the timer holds replies back for more than 2 ms.
    void AdviseLatency(int com);
    void WriteState();
    // True while a command runs (or once the window has finished): the user's controls start nothing.
    bool RefusesCommands() const;
    void Finish(std::optional<uint32_t> antType);

    Env m_env;
    std::unique_ptr<QtPrompt> m_ownPrompt;
    QtProgress m_mainProgress;
    QtProgress m_uploadProgress;
    QtPackageLabel m_packageLabel;
    QtEventPump m_pump;
    bool m_answerDialogs = false;
    bool m_answerPlacement = false;
    std::function<void(const std::string&)> m_onUploadText;
    std::function<std::string()> m_traceStopReason;
    bool m_traceStopSaid = false;
    // Says once, under the status line's text, that the wire trace stopped part-way.
    void SayTraceStopped();
    // Runs a command that uses the link (CONNECT, UPLOAD, EXECUTE). When its run begins there (no
    // link open yet), each COM number is first pinned to the adapter it leads to now.
    void RunOnLink(void (CSkymontDlg::*command)(), bool runBegins);

    CPortSelector* m_comPort = nullptr;
    int m_comPortShown = 0; // the selector's entry before the user's latest choice
    QCheckBox* m_connect = nullptr;
    QLabel* m_deviceLampLabel = nullptr;
    QLabel* m_targetName = nullptr;
    QComboBox* m_targetChoice = nullptr; // after a package: "All processors" and each processor
    QProgressBar* m_progress = nullptr;
    QLabel* m_resultLampLabel = nullptr;
    QPushButton* m_upload = nullptr;
    QPushButton* m_targetFile = nullptr;
    QPushButton* m_execute = nullptr;
    QGroupBox* m_fileGroup = nullptr;
    QRadioButton* m_firmware = nullptr;
    QRadioButton* m_lib = nullptr;
    QLineEdit* m_version = nullptr;
    QLabel* m_packageLabelWidget = nullptr;
    CElidedLabel* m_uploadFile = nullptr; // the file UPLOAD would send
    QPushButton* m_history = nullptr;
    QString m_historyPath;
    QPointer<CHistoryWindow> m_historyWindow;
    QLabel* m_status = nullptr;
    QString m_stateFile;
    QString m_lastState;
    Lamp m_deviceLamp = Lamp::Grey;
    Lamp m_resultLamp = Lamp::Grey;

    std::map<int, QTimer*> m_timers;
    QPointer<CUploadWindow> m_uploadWindow;
    int m_watchedCom = 0;       // COM port whose device was noted when its target answered; 0: none
    std::string m_watchedPath;  // its device path then (empty: not present)
    int m_latencyAdvisedCom = 0; // COM port of this connection whose adapter was looked at; 0: none yet
    std::string m_latencyRoot;
    int m_depth = 0;
    bool m_quitPending = false;
    bool m_finished = false;

    // Declared last: destroyed first, while the window's parts still exist.
    std::unique_ptr<CSkymontDlg> m_console;
};
