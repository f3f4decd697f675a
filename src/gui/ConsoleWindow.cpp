#include "gui/ConsoleWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cerrno>

#include "console/ConsoleTexts.h"
#include "base/Format.h"
#include "console/FileKind.h"
#include "console/SkymontDlg.h"
#include "link/SerialPort.h"
#include "gui/Artwork.h"
#include "gui/ElidedLabel.h"
#include "gui/HistoryWindow.h"
#include "library/EEPROMLoader.h"
#include "upload/Loader.h"
#include "gui/ModalDialogWidget.h"
#include "gui/ScreenPlace.h"
#include "gui/Settings.h"
#include "gui/UploadWindow.h"
#include "gui/WhiteBackground.h"
#include "link/AdapterLatency.h"
#include "link/PortHolders.h"

namespace {

constexpr int kComPorts = 20;
constexpr int kPresentRole = Qt::UserRole + 1;
constexpr int kExposeWaitMs = 500;

const char* LampName(Lamp lamp)
{
    switch (lamp) {
    case Lamp::Cyan: return "cyan";
    case Lamp::Red: return "red";
    case Lamp::Grey: break;
    }
    return "grey";
}

} // namespace

std::string PortOpenErrorDetail(const std::string& boxText, int comNumber, int openErrno)
{
    if (boxText != Format(texts::kComPortOpenError, comNumber))
        return {};
    return PortOpenHint(comNumber, openErrno);
}

std::string PortOpenHint(int comNumber, int openErrno)
{
    const std::string port = "COM" + std::to_string(comNumber);
    const std::string path = SerialPortPath(static_cast<unsigned>(comNumber));
    const std::string named = path.empty() ? port : port + " (" + path + ")";
    switch (openErrno) {
    case EBUSY: {
        const std::string holders = path.empty() ? std::string() : BusyPortHint(path);
        return named + " is in use by another program." + (holders.empty() ? "" : " " + holders);
    }
    case EACCES:
    case EPERM:
        return named + " is present, but this user may not open it. On Linux, add the user to the group "
                       "that owns the device (usually dialout): sudo usermod -aG dialout \"$USER\", then log "
                       "out and in again.";
    default:
        return {};
    }
}

// The COM port selector: "COM1" to "COM20", those present now marked with their description. The
// marks are read afresh whenever the list opens, so an adapter plugged in meanwhile shows up.
class CPortSelector : public QComboBox {
public:
    explicit CPortSelector(QWidget* parent) : QComboBox(parent)
    {
        for (int i = 1; i <= kComPorts; ++i)
            addItem(QStringLiteral("COM%1").arg(i));
        setSizeAdjustPolicy(QComboBox::AdjustToContents);
        Refresh();
    }

    void Refresh()
    {
        std::vector<unsigned> numbers;
        std::vector<std::string> descriptions;
        EnumerateSerialPorts(numbers, descriptions);
        for (int i = 0; i < kComPorts; ++i) {
            QString text = QStringLiteral("COM%1").arg(i + 1);
            bool present = false;
            for (size_t n = 0; n < numbers.size(); ++n)
                if (numbers[n] == static_cast<unsigned>(i + 1)) {
                    present = true;
                    const QString description = fontMetrics().elidedText(
                        QString::fromStdString(descriptions[n]), Qt::ElideMiddle,
                        fontMetrics().horizontalAdvance(QLatin1Char('x')) * 28);
                    text += QStringLiteral(" \u2014 ") + description;
                }
            setItemText(i, text);
            setItemData(i, present, kPresentRole);
        }
    }

    bool Present(int index) const { return itemData(index, kPresentRole).toBool(); }

    // A character's room more than the style asks for: at 144 and 192 DPI the Windows style's
    // own left the port's name touching the frame.
    QSize sizeHint() const override { return QComboBox::sizeHint() + QSize(fontMetrics().averageCharWidth(), 0); }
    QSize minimumSizeHint() const override
    {
        return QComboBox::minimumSizeHint() + QSize(fontMetrics().averageCharWidth(), 0);
    }

    void showPopup() override
    {
        Refresh();
        QComboBox::showPopup();
    }
};

CSkymontWindow::CSkymontWindow(const ConsoleWindowSetup& setup, QWidget* parent) : QDialog(parent)
{
    m_answerDialogs = setup.answerDialogs;
    m_answerPlacement = setup.answerPlacement;
    m_onUploadText = setup.onUploadText;
    m_traceStopReason = setup.traceStopReason;
    m_stateFile = setup.stateFile;
    m_historyPath = setup.historyPath;
    m_latencyRoot = setup.latencyRoot.isEmpty() ? DefaultLatencyRoot() : setup.latencyRoot.toStdString();
    if (setup.prompt) {
        m_env.prompt = setup.prompt;
    } else {
        m_ownPrompt = std::make_unique<QtPrompt>(this, std::string(texts::kProgramTitle));
        m_env.prompt = m_ownPrompt.get();
    }
    if (setup.clock)
        m_env.clock = setup.clock;
    m_env.pump = &m_pump;
    m_env.history = setup.history;
    m_env.power = setup.power;

    BuildControls();
    m_mainProgress.Attach(m_progress);
    m_uploadProgress.OnNoteChanged([this] { WriteState(); });
    m_uploadProgress.OnStep([this] { m_pump.Soon(); }); // drawn at the transfer's next packet
    m_packageLabel.Attach(m_packageLabelWidget);

    m_console = setup.link ? std::make_unique<CSkymontDlg>(*this, m_env, *setup.link)
                           : std::make_unique<CSkymontDlg>(*this, m_env);
    if (m_ownPrompt)
        m_ownPrompt->SetDetail([this](const std::string& text) {
            return PortOpenErrorDetail(text, m_console->m_nComPort + 1, m_console->Link().LastOpenErrno());
        });
    // The COM port chosen last time; the console shows it as it starts, without connecting.
    if (const std::optional<int> port = settings::ComPort())
        m_console->m_nComPort = *port - 1;
    m_console->OnInitDialog();
    WriteState();
}

CSkymontWindow::~CSkymontWindow()
{
    for (auto& [id, timer] : m_timers)
        timer->stop();
    m_console.reset(); // closes its link while the window's parts still exist
}

void CSkymontWindow::BuildControls()
{
    setObjectName(QStringLiteral("console"));
    // The installed icon theme's, so that the window and the application menu show the same picture;
    // the one drawn here when the program runs from its build folder.
    // Every other window (the upload window, HISTORY, the dialogs, the message boxes) takes the
    // program's icon.
    const QIcon icon = QIcon::fromTheme(QStringLiteral("skymont"), artwork::ApplicationIcon());
    setWindowIcon(icon);
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(icon);
    PaintWhite(*this);

    auto* layout = new QVBoxLayout(this);

    // COM port, CONNECT and the device lamp.
    auto* linkRow = new QHBoxLayout;
    m_comPort = new CPortSelector(this);
    m_comPort->setObjectName(QStringLiteral("comPort"));
    m_connect = new QCheckBox(QStringLiteral("&CONNECT"), this);
    m_connect->setObjectName(QStringLiteral("connect"));
    m_deviceLampLabel = new QLabel(this);
    m_deviceLampLabel->setObjectName(QStringLiteral("deviceLamp"));
    linkRow->addWidget(m_comPort);
    linkRow->addWidget(m_connect);
    linkRow->addWidget(m_deviceLampLabel);
    linkRow->addStretch(1);
    layout->addLayout(linkRow);

    // Target name and the result lamp.
    auto* targetRow = new QHBoxLayout;
    auto* targetCaption = new QLabel(QStringLiteral("Target"), this);
    m_targetName = new QLabel(this);
    m_targetName->setObjectName(QStringLiteral("targetName"));
    m_targetName->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_targetName->setMinimumWidth(160);
    m_resultLampLabel = new QLabel(this);
    m_resultLampLabel->setObjectName(QStringLiteral("resultLamp"));
    targetRow->addWidget(targetCaption);
    targetRow->addWidget(m_targetName, 1);
    m_targetChoice = new QComboBox(this);
    m_targetChoice->setObjectName(QStringLiteral("targetChoice"));
    m_targetChoice->setAccessibleName(QStringLiteral("Processors of the package"));
    m_targetChoice->hide();
    targetRow->addWidget(m_targetChoice);
    targetRow->addWidget(m_resultLampLabel);
    layout->addLayout(targetRow);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);

    // "Target File": what kind of file was chosen and its version.
    m_fileGroup = new QGroupBox(QStringLiteral("Target File"), this);
    m_fileGroup->setObjectName(QStringLiteral("targetFileGroup"));
    auto* groupRow = new QHBoxLayout(m_fileGroup);
    m_firmware = new QRadioButton(QStringLiteral("Firmware"), m_fileGroup);
    m_firmware->setObjectName(QStringLiteral("firmware"));
    m_lib = new QRadioButton(QStringLiteral("LIB"), m_fileGroup);
    m_lib->setObjectName(QStringLiteral("lib"));
    for (QRadioButton* indicator : {m_firmware, m_lib}) {
        indicator->setAutoExclusive(false); // each follows the console on its own
        indicator->setEnabled(false);
    }
    m_version = new QLineEdit(m_fileGroup);
    m_version->setObjectName(QStringLiteral("version"));
    m_version->setEnabled(false);
    m_version->setMaxLength(5);
    m_version->setFixedWidth(m_version->fontMetrics().horizontalAdvance(QStringLiteral("00.000")) + 12);
    m_packageLabelWidget = new QLabel(QStringLiteral("Num"), m_fileGroup);
    m_packageLabelWidget->setObjectName(QStringLiteral("packageProgress"));
    m_packageLabelWidget->hide();
    groupRow->addWidget(m_firmware);
    groupRow->addWidget(m_lib);
    groupRow->addWidget(m_version);
    groupRow->addWidget(m_packageLabelWidget);
    groupRow->addStretch(1);
    layout->addWidget(m_fileGroup);

    // The file UPLOAD would send.
    auto* uploadFileRow = new QHBoxLayout;
    // A long name is elided in the middle rather than widening the window past the screen.
    m_uploadFile = new CElidedLabel(48, this);
    m_uploadFile->setObjectName(QStringLiteral("uploadFile"));
    uploadFileRow->addWidget(new QLabel(QStringLiteral("UPLOAD sends:"), this));
    uploadFileRow->addWidget(m_uploadFile, 1);
    layout->addLayout(uploadFileRow);

    // The commands. Each has an Alt+letter key, its first letter (underlined), as CONNECT has.
    auto* commandRow = new QHBoxLayout;
    m_upload = new QPushButton(QStringLiteral("&UPLOAD"), this);
    m_upload->setObjectName(QStringLiteral("upload"));
    m_targetFile = new QPushButton(QStringLiteral("&TARGET FILE"), this);
    m_targetFile->setObjectName(QStringLiteral("targetFile"));
    m_execute = new QPushButton(QStringLiteral("&EXECUTE"), this);
    m_execute->setObjectName(QStringLiteral("execute"));
    for (QPushButton* button : {m_upload, m_targetFile, m_execute}) {
        button->setAutoDefault(false); // Enter closes the console, it presses no button
        commandRow->addWidget(button);
    }
    m_upload->setEnabled(false);
    m_execute->setEnabled(false);
    // The uploads made before, from the upload history; no command of the console.
    m_history = new QPushButton(QStringLiteral("&HISTORY"), this);
    m_history->setObjectName(QStringLiteral("history"));
    m_history->setAutoDefault(false);
    commandRow->addWidget(m_history);
    layout->addLayout(commandRow);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_status->setMinimumHeight(m_status->fontMetrics().lineSpacing() * 2 + 6); // two lines fit
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_status);
    m_status->installEventFilter(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    SetLamp(LampId::Device, Lamp::Grey);
    SetLamp(LampId::Result, Lamp::Grey);

    // Only the user's own actions are commands; the console's writes to the controls are not.
    // While a command runs, a click on CONNECT or a choice of port starts nothing, so the control
    // goes back to what it showed: the console reads these controls later and must not find a
    // change that it never acted on.
    connect(m_connect, &QCheckBox::clicked, this, [this](bool checked) {
        if (RefusesCommands()) {
            m_connect->setChecked(!checked);
            return;
        }
        RunOnLink(&CSkymontDlg::OnConnect, checked); // ticked, a new run begins
    });
    connect(m_comPort, &QComboBox::activated, this, [this](int index) {
        if (RefusesCommands()) {
            m_comPort->setCurrentIndex(m_comPortShown);
            return;
        }
        m_comPortShown = index;
        settings::StoreComPort(index + 1);
        Dispatch([this, index] {
            // Say at once when nothing is behind the chosen port; the connect that follows fails.
            m_comPort->Refresh();
            if (!m_comPort->Present(index)) {
                SetStatus(QStringLiteral("COM%1 is not present on this computer.").arg(index + 1));
                m_status->repaint();
            }
            m_console->OnComPortChanged();
        });
    });
    // UPLOAD and EXECUTE open the port themselves when no link is open: their run begins there.
    connect(m_upload, &QPushButton::clicked, this,
            [this] { RunOnLink(&CSkymontDlg::OnUpload, !m_console->m_bConnected); });
    connect(m_targetChoice, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { Dispatch([this, index] { m_console->OnPlanChoice(index); }); });
    connect(m_targetFile, &QPushButton::clicked, this,
            [this] { Dispatch([this] { m_console->OnTargetFile(); }); });
    connect(m_execute, &QPushButton::clicked, this,
            [this] { RunOnLink(&CSkymontDlg::OnExecute, !m_console->m_bConnected); });
    connect(m_history, &QPushButton::clicked, this, [this] { ShowHistory(); });
}

QRect PlaceBeside(const QRect& anchor, const QSize& wanted, const QRect& area)
{
    const QSize frame(16, 40); // what the desktop adds around the window, about
    const QSize size = wanted.boundedTo(area.size() - frame).expandedTo(QSize(1, 1));
    return {PlaceFrameBeside(anchor, size + frame, area).topLeft(), size};
}

void CSkymontWindow::ShowHistory()
{
    if (!m_historyWindow) {
        // A prompt given from outside answers the history's save dialog too; the window's own Qt
        // prompt belongs to the console, so the history opens its dialogs over itself instead.
        m_historyWindow = new CHistoryWindow(m_historyPath, this, m_ownPrompt ? nullptr : m_env.prompt);
        // Beside the console, within the screen, at any scale (at 192 DPI it wants 1310 px). The
        // native window is made first, so that the frame the system adds is known and counted.
        m_historyWindow->winId();
        PlaceBesideConsole(*m_historyWindow, this);
    } else
        m_historyWindow->Reload();
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
    WriteState();
}

bool CSkymontWindow::RefusesCommands() const { return m_finished || m_console->IsBusy(); }

void CSkymontWindow::Dispatch(const std::function<void()>& command, bool userCommand)
{
    if (m_finished)
        return;
    if (userCommand && !m_console->IsBusy())
        SetStatus(QString());
    ++m_depth;
    command();
    --m_depth;
    WriteState();
    if (m_depth == 0 && m_quitPending)
        Finish(m_console->AntTypeSetting());
}

void CSkymontWindow::Finish(std::optional<uint32_t> antType)
{
    if (m_finished)
        return;
    m_finished = true;
    for (auto& [id, timer] : m_timers)
        timer->stop();
    if (antType)
        StoreAntType(*antType);
    DestroyUploadWindow();
    QDialog::done(QDialog::Accepted);
}

// On Windows QSettings keeps it in the registry under HKEY_CURRENT_USER\Software\Uvqwkhdvt
// Enytarudvspp\Skymont, and stores a 32-bit integer as REG_DWORD.
void CSkymontWindow::StoreAntType(uint32_t value)
{
    QSettings settings(QStringLiteral("Uvqwkhdvt Enytarudvspp"), QStringLiteral("Skymont"));
    settings.setValue(QStringLiteral("ANT_TYPE"), static_cast<quint32>(value));
    settings.sync(); // a failed write is ignored
}

// --- Close requests: the close box, Enter and Escape.

void CSkymontWindow::closeEvent(QCloseEvent* event)
{
    if (m_finished) {
        event->accept();
        return;
    }
    // Closing during a package run stops it after the processor being written, once the engineer
    // has said so; the window closes when the run has ended.
    if (m_console->IsBusy() && m_console->PlanRun()) {
        if (m_console->GetEnv().prompt->Show(std::string(texts::kPlanCloseQuestion), std::string(texts::kUploadQuestionTitle),
                                             PromptIcon::Warning, PromptButtons::YesNo) != PromptAnswer::Yes) {
            event->ignore();
            return;
        }
        m_console->RequestStopAfterStep();
    }
    const std::optional<uint32_t> antType = m_console->OnClose();
    if (!antType) {
        // A command is running; the console closes the window once it has returned.
        event->ignore();
        return;
    }
    event->accept();
    Finish(antType);
}

void CSkymontWindow::accept() { close(); }
void CSkymontWindow::reject() { close(); }

void CSkymontWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        close();
        return;
    default: QDialog::keyPressEvent(event);
    }
}

void CSkymontWindow::Quit()
{
    m_quitPending = true;
    if (m_depth == 0)
        Finish(m_console->AntTypeSetting());
}

void CSkymontWindow::CloseConsole()
{
    // Called as the command that held the close request ends; close once it has unwound.
    QTimer::singleShot(0, this, [this] { close(); });
}

// --- Controls.

int CSkymontWindow::ComPortIndex() const { return m_comPort->currentIndex(); }
void CSkymontWindow::SetComPortIndex(int index)
{
    if (index >= 0 && index < m_comPort->count()) {
        m_comPort->setCurrentIndex(index);
        m_comPortShown = index;
    }
}
bool CSkymontWindow::ConnectChecked() const { return m_connect->isChecked(); }
void CSkymontWindow::SetConnectChecked(bool checked)
{
    m_connect->setChecked(checked);
    if (!checked)
        m_latencyAdvisedCom = 0; // the connection has ended; the next one is advised afresh
}
void CSkymontWindow::EnableUpload(bool enabled) { m_upload->setEnabled(enabled); }

QString CSkymontWindow::StatusText() const { return m_status->text(); }

void CSkymontWindow::SetStatus(const QString& text)
{
    m_status->setText(text);
    m_runSummary.clear();
    m_status->setCursor(Qt::ArrowCursor);
    WriteState();
}

void CSkymontWindow::ShowRunSummary(const std::string& summary)
{
    // The count in the status line; a click on it (or Enter on it) opens the whole end again.
    SetStatus(ShownText(summary.substr(0, summary.find('\n')) + " (click for each processor)"));
    m_runSummary = summary;
    m_status->setCursor(Qt::PointingHandCursor);
}

bool CSkymontWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_status && event->type() == QEvent::MouseButtonRelease && !m_runSummary.empty() &&
        !RefusesCommands()) {
        const std::string summary = m_runSummary;
        m_env.prompt->Message(summary, "", PromptIcon::Information);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
void CSkymontWindow::EnableExecute(bool enabled) { m_execute->setEnabled(enabled); }
void CSkymontWindow::SetTargetName(const std::string& name) { m_targetName->setText(QString::fromStdString(name)); }

void CSkymontWindow::SetTargetChoices(const std::vector<std::string>& choices, int selected)
{
    const QSignalBlocker quiet(m_targetChoice);
    QStringList items;
    for (const std::string& choice : choices)
        items << QString::fromStdString(choice);
    bool same = items.size() == m_targetChoice->count();
    for (int i = 0; same && i < items.size(); ++i)
        same = m_targetChoice->itemText(i) == items[i];
    if (!same) {
        m_targetChoice->clear();
        m_targetChoice->addItems(items);
    }
    m_targetChoice->setCurrentIndex(selected);
    m_targetChoice->setVisible(!items.isEmpty());
}
void CSkymontWindow::SetFirmwareIndicator(bool checked) { m_firmware->setChecked(checked); }
void CSkymontWindow::SetLibIndicator(bool checked) { m_lib->setChecked(checked); }
void CSkymontWindow::SetVersionText(const std::string& text) { m_version->setText(QString::fromStdString(text)); }
void CSkymontWindow::SetUploadFile(const std::string& text) { m_uploadFile->SetWholeText(QString::fromStdString(text)); }

void CSkymontWindow::SetLamp(LampId lamp, Lamp state)
{
    QLabel* label = lamp == LampId::Device ? m_deviceLampLabel : m_resultLampLabel;
    (lamp == LampId::Device ? m_deviceLamp : m_resultLamp) = state;
    label->setPixmap(artwork::LampPixmap(state, label->devicePixelRatioF()));
    label->setProperty("lamp", QString::fromLatin1(LampName(state)));
    if (lamp == LampId::Result) {
        // The outcome stays readable on the lamp once the upload window has gone.
        label->setToolTip(state == Lamp::Grey ? QString() : m_status->text());
    }
    WriteState();
}

void CSkymontWindow::RunOnLink(void (CSkymontDlg::*command)(), bool runBegins)
{
    if (runBegins)
        PinAdapters(); // each COM number stays with the adapter it names now, for the whole run
    Dispatch([this, command] {
        ((*m_console).*command)();
        SayTraceStopped();
    });
}

void CSkymontWindow::SayTraceStopped()
{
    if (m_traceStopSaid || !m_traceStopReason)
        return;
    const std::string reason = m_traceStopReason();
    if (reason.empty())
        return;
    m_traceStopSaid = true;
    QString said = QString::fromStdString(reason) + QLatin1Char('.');
    said[0] = said[0].toUpper(); // a sentence of its own in the status line
    SetStatus(m_status->text().isEmpty() ? said : m_status->text() + QLatin1Char('\n') + said);
}

void CSkymontWindow::SetTitle(const std::string& title) { setWindowTitle(QString::fromStdString(title)); }

void CSkymontWindow::ShowPortNotOpened(const std::string& text)
{
    // Under the system's reason, what to do about it when the program can tell (who holds the
    // port, or the group this user lacks).
    const std::string hint = PortOpenHint(m_console->m_nComPort + 1, m_console->Link().LastOpenErrno());
    SetStatus(QString::fromStdString(hint.empty() ? text : text + "\n" + hint));
}

// --- Console timers.

void CSkymontWindow::StartTimer(int id, int periodMs)
{
    QTimer*& timer = m_timers[id];
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this,
                [this, id] {
                    Dispatch(
                        [this, id] {
                            m_console->OnTimer(id);
                            if (id == kProbeTimer)
                                WatchPort();
                        },
                        false);
                });
    }
    if (!m_finished)
        timer->start(periodMs);
}

void CSkymontWindow::WatchPort()
{
    const int com = m_console->m_nComPort + 1;
    if (m_deviceLamp == Lamp::Cyan) {
        if (m_watchedCom != com) {
            m_watchedCom = com;
            m_watchedPath = SerialPortPath(static_cast<unsigned>(com));
        }
        AdviseLatency(com);
        // A target answers, but it can be another adapter's: one that took the device path of the
        // adapter pinned to the number when the run began. Then it is another ACU's line.
        if (m_watchedPath.empty() || AdapterChange(static_cast<unsigned>(com), m_watchedPath).empty())
            return;
    } else if (!m_console->m_bConnected || !(PortGone() || m_console->Link().Gone())) {
        // Gone: its device has left the list of ports, or writes to it fail (on Windows a pulled
        // adapter's port can stay listed, and every probe would only fill the trace).
        return;
    }
    m_watchedCom = 0;
    // After an upload the status line already says it, under the outcome.
    const QString duringUpload = QString::fromStdString(Format(texts::kPortGoneDuringUpload, com));
    if (!m_status->text().contains(duringUpload))
        SetStatus(QString::fromStdString(Format(texts::kPortGoneWhileIdle, com)));
    m_connect->setChecked(false);
    m_console->OnConnect();
}

bool CSkymontWindow::PortGone() const
{
    const int com = m_console->m_nComPort + 1;
    if (m_watchedCom != com || m_watchedPath.empty())
        return false;
    // Gone also when another device stands for the port now: the adapter that answered is not
    // there. Another adapter can take the same device path, or the number can move to another
    // path when an adapter before it is pulled: the adapter pinned to the number as the run began
    // is compared, not only the path.
    const std::string path = SerialPortPath(static_cast<unsigned>(com));
    return path != m_watchedPath || !AdapterChange(static_cast<unsigned>(com), path).empty();
}

void CSkymontWindow::AdviseLatency(int com)
{
    if (m_latencyAdvisedCom == com)
        return;
    m_latencyAdvisedCom = com;
    const std::string path = SerialPortPath(static_cast<unsigned>(com));
    const std::optional<AdapterLatency> latency = ReadAdapterLatency(path, m_latencyRoot);
    if (!latency)
        return;
    const std::string advice = AdapterLatencyAdviceText("COM" + std::to_string(com), path, *latency);
    if (!advice.empty())
        SetStatus(QString::fromStdString(advice));
}

void CSkymontWindow::StopTimer(int id)
{
    const auto it = m_timers.find(id);
    if (it != m_timers.end())
        it->second->stop();
}

// --- The program and the dialogs.

std::string CSkymontWindow::ProgramBaseName() const
{
    return ProgramBaseNameOf(QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString());
}

DialogResult CSkymontWindow::RunModal(CModalDialog& dialog)
{
    if (m_answerDialogs || (m_answerPlacement && dialog.Kind() == DialogKind::UsbPlacement)) {
        dialog.OnInitDialog();
        if (!dialog.Ended())
            dialog.OnButton(dialog.Kind() == DialogKind::UsbPlacement ? DialogButton::Ok : DialogButton::Cancel);
        return dialog.Result();
    }
    QString note;
    if (dialog.Kind() == DialogKind::PortCheck) {
        // The fixed texts do not say which COM port is tried; the note does.
        m_comPort->Refresh();
        const int index = std::clamp(m_console->m_nComPort, 0, kComPorts - 1);
        note = QStringLiteral("Waiting for the target on %1.").arg(m_comPort->itemText(index));
        if (!m_comPort->Present(index))
            note += QStringLiteral(" Nothing is connected to COM%1 now.").arg(index + 1);
    }
    CModalDialogWidget widget(dialog, this, note);
    return widget.Run();
}

void CSkymontWindow::CreateUploadWindow(const std::string& title)
{
    DestroyUploadWindow();
    m_uploadWindow = new CUploadWindow(QString::fromStdString(title), this);
    m_uploadProgress.Attach(m_uploadWindow->Bar(), m_uploadWindow->Note());
    // A package run can be stopped between its processors: the one being written is finished.
    if (m_console->PlanRun()) {
        m_uploadWindow->OfferStop(QString::fromUtf8(texts::kPlanStopAfterStep.data(),
                                                    static_cast<int>(texts::kPlanStopAfterStep.size())));
        if (m_console->StopWanted())
            m_uploadWindow->StopButton()->setEnabled(false);
        connect(m_uploadWindow, &CUploadWindow::stopRequested, this, [this]() { m_console->RequestStopAfterStep(); });
    }
    // Beside the console, not over its lamps and status line, when the screen has room; its layout
    // fixes its size.
    m_uploadWindow->layout()->activate();
    m_uploadWindow->winId();
    PlaceBesideConsole(*m_uploadWindow, this);
    m_pump.Soon(); // the transfer's first packet dispatches, whatever was dispatched just before
    m_uploadWindow->show();
    // A window paints nothing until the display has exposed it, and the steps before the first
    // block dispatch no messages: let it be exposed now (a short bound, should the display not
    // answer), so that its text and each step show as they are set.
    QElapsedTimer waited;
    waited.start();
    while (m_uploadWindow && m_uploadWindow->windowHandle() && !m_uploadWindow->windowHandle()->isExposed() &&
           waited.elapsed() < kExposeWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!m_uploadWindow)
        return;
    m_uploadWindow->repaint();
    WriteState();
}

void CSkymontWindow::SetUploadText(const std::string& text)
{
    // The status line follows the upload window, so its last text (the outcome) stays readable
    // after the window has gone. The outcome of an upload whose port went away meanwhile (the
    // adapter pulled) is led by a line that says so.
    // The cause comes first when it is known; the result's own text stays under it.
    std::string shown = text;
    if (m_console->LastUpload().ended && m_console->LastUpload().portGone)
        shown = Format(texts::kPortGoneDuringUpload, m_console->m_nComPort + 1) + "\r\n" + text;
    SetStatus(ShownText(shown));
    if (m_uploadWindow) {
        m_uploadWindow->SetText(ShownText(shown));
        WriteState();
    }
    if (m_onUploadText)
        m_onUploadText(shown);
}

void CSkymontWindow::DestroyUploadWindow()
{
    m_uploadProgress.Attach(nullptr);
    delete m_uploadWindow.data();
    // The upload just recorded shows in an open history at once.
    if (m_historyWindow && m_historyWindow->isVisible())
        m_historyWindow->Reload();
    WriteState();
}

void CSkymontWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    WriteState();
}

void CSkymontWindow::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    WriteState();
}

void CSkymontWindow::WriteState()
{
    if (m_stateFile.isEmpty() || !m_status)
        return;
    auto centre = [](QWidget* w) {
        const QPoint c = w->mapToGlobal(w->rect().center());
        return QStringLiteral("%1,%2").arg(c.x()).arg(c.y());
    };
    QString status = m_status->text();
    status.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString note = m_uploadWindow ? m_uploadWindow->Note()->text() : QString();
    // The upload window's text and where its bar stands on the screen (x,y,width,height), for a
    // look at the bar's pixels.
    QString uploadText = m_uploadWindow ? m_uploadWindow->Text() : QString();
    uploadText.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QString barRect;
    if (m_uploadWindow) {
        const QProgressBar* bar = m_uploadWindow->Bar();
        const QPoint at = bar->mapToGlobal(QPoint(0, 0));
        barRect = QStringLiteral("%1,%2,%3,%4").arg(at.x()).arg(at.y()).arg(bar->width()).arg(bar->height());
    }
    const QString state =
        QStringLiteral("title=%1\tdevice=%2\tresult=%3\tupload=%4\texecute=%5\tconnect=%6\tport=%7\t"
                       "uploadWindow=%8\tfinished=%9\ttargetFileAt=%10\tuploadAt=%11\texecuteAt=%12\tstatus=%13\t"
                       "historyAt=%14\thistoryWindow=%15\tuploadNote=%16")
            .arg(windowTitle(), QString::fromLatin1(LampName(m_deviceLamp)),
                 QString::fromLatin1(LampName(m_resultLamp)))
            .arg(m_upload->isEnabled() ? 1 : 0)
            .arg(m_execute->isEnabled() ? 1 : 0)
            .arg(m_connect->isChecked() ? 1 : 0)
            .arg(m_comPort->currentIndex() + 1)
            .arg(m_uploadWindow ? 1 : 0)
            .arg(m_finished ? 1 : 0)
            .arg(centre(m_targetFile), centre(m_upload), centre(m_execute), status)
            .arg(centre(m_history))
            .arg(m_historyWindow && m_historyWindow->isVisible() ? 1 : 0)
            .arg(note) +
        QStringLiteral("\tuploadText=%1\tuploadBar=%2").arg(uploadText, barRect);
    if (state == m_lastState)
        return;
    m_lastState = state;
    QFile file(m_stateFile);
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(state.toUtf8() + '\n');
}
