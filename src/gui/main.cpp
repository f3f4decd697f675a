// skymont: the engineering console window.
//
// A hidden option takes a picture of the console after a file was chosen, without a person in
// front of it: `skymont --select FILE --screenshot OUT.png` chooses FILE as TARGET FILE would,
// answers every question with OK, saves the window's picture as OUT.png, then opens the upload
// history, the USB placement question, the upload confirmation, a port's open error and the upload
// window one after the other and looks at each on the screen, and ends; it ends with status 2
// (after saving) when a text does not fit inside its control, or a window is not whole inside the
// screen's free area, covers the console where the screen has room beside it, or its right and
// bottom edges are not on the screen as it draws them, each named on standard error (the DPI
// checks run it at each scale).
// `skymont --state-file FILE` runs the window as usual and appends a line to FILE whenever what it
// shows changes, for tests that drive the real window from outside.
// `skymont --upload FILE` runs one upload the way an engineer would, for measuring the window
// against the command line: it chooses FILE as TARGET FILE would, answers the USB placement and
// every box with OK, runs the port check, presses UPLOAD as soon as it is enabled, prints each
// text of the upload window on standard output as it shows it, and ends after the upload. With
// `--after FIRST` it chooses FIRST before FILE, as an engineer who picked one file and then another
// (a ROM file, which names no antenna or processor, takes them from the file before it).
// SKYMONT_TRACE=FILE appends every byte the window sends and receives on its serial link to FILE
// (the wire trace for support, as skymont-cli upload --trace writes it).

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/Format.h"
#include "base/Power.h"
#include "base/Prompt.h"
#include "console/ConsoleTexts.h"
#include "console/SkymontDlg.h"
#include "console/dialogs/UsbPlaceDlg.h"
#include "gui/Artwork.h"
#include "gui/ConsoleWindow.h"
#include "gui/LayoutCheck.h"
#include "gui/ModalDialogWidget.h"
#include "gui/QtPrompt.h"
#include "gui/ScreenCheck.h"
#include "gui/Settings.h"
#include "gui/SkymontApp.h"
#include "history/HistoryFile.h"
#include "link/SerialPort.h"
#include "link/WireTrace.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

// Answers the console without asking anyone: the given file for the file dialog, OK or Yes for
// every box (whose text goes to standard error).
class AnsweringPrompt : public Prompt {
public:
    explicit AnsweringPrompt(std::string file, std::string first = {}) : m_file(std::move(file)), m_first(std::move(first)) {}
    PromptAnswer Show(const std::string& text, const std::string&, PromptIcon, PromptButtons buttons) override
    {
        std::fprintf(stderr, "%s\n", text.c_str());
        return buttons == PromptButtons::YesNo ? PromptAnswer::Yes : PromptAnswer::Ok;
    }
    void Beep() override {}
    std::optional<std::string> ChooseFile(const std::string&) override
    {
        if (!m_first.empty())
            return std::exchange(m_first, std::string());
        return m_file;
    }

private:
    std::string m_file;
    std::string m_first; // chosen once, before m_file
};

std::optional<QString> OptionValue(const QStringList& args, const QString& name)
{
    const qsizetype at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size())
        return std::nullopt;
    return args.at(at + 1);
}

// Lets the window system show and paint what was just opened or changed.
void Settle()
{
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// Waits (a generous bound, for a busy machine) until the window system has shown `window`, then
// lets it paint.
void SettleShown(const QWidget& window)
{
    QElapsedTimer waited;
    waited.start();
    while (window.isVisible() && !(window.windowHandle() && window.windowHandle()->isExposed()) &&
           waited.elapsed() < 20'000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    Settle();
}

// Runs `open`, which shows a modal box and waits for its answer; once the box is on the screen,
// looks at it there (WindowOnScreenMisfits) and answers it with its Escape answer.
QStringList ModalBoxMisfits(const std::function<void()>& open, const QWidget& console, const QString& what)
{
    QStringList misfits;
    bool seen = false;
    QElapsedTimer waited;
    waited.start();
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box)
            return;
        const bool exposed = box->windowHandle() && box->windowHandle()->isExposed();
        if (!exposed && waited.elapsed() < 20'000)
            return;
        look.stop();
        SettleShown(*box);
        misfits << TextsThatDoNotFit(*box) << WindowOnScreenMisfits(*box, console, what);
        seen = true;
        box->reject();
    });
    look.start(50);
    open();
    look.stop();
    if (!seen)
        misfits << what + QStringLiteral(" did not show");
    return misfits;
}

// The boxes of the console, shown as the window shows them, each looked at on the screen: the USB
// placement question, the upload confirmation, the box of a port that does not open (with the
// longest reason under it) and the upload window.
QStringList BoxesOnScreenMisfits(CSkymontWindow& window)
{
    QStringList misfits;
    misfits << ModalBoxMisfits(
        [&] {
            ANT_L::CUsbPlaceDlg placement(0, window.ProgramBaseName());
            CModalDialogWidget(placement, &window).Run();
        },
        window, QStringLiteral("the USB placement question"));
    QtPrompt prompt(&window, std::string(texts::kProgramTitle));
    misfits << ModalBoxMisfits(
        [&] {
            prompt.ShowWithDetail(std::string(texts::kUploadQuestion), window.Console().UploadSummary(),
                                  std::string(texts::kUploadQuestionTitle), PromptIcon::Warning, PromptButtons::OkCancel);
        },
        window, QStringLiteral("the upload confirmation"));
    misfits << ModalBoxMisfits(
        [&] {
            prompt.ShowWithDetail(Format(texts::kComPortOpenError, 8), PortOpenHint(8, EACCES), std::string(),
                                  PromptIcon::None, PromptButtons::Ok);
        },
        window, QStringLiteral("the box of a port that does not open"));
    window.CreateUploadWindow(std::string(texts::kUploadWindowTitle));
    window.SetUploadText(std::string(texts::kProgramUploading));
    if (auto* upload = window.findChild<QWidget*>(QStringLiteral("uploadWindow")); upload && upload->isVisible()) {
        SettleShown(*upload);
        misfits << TextsThatDoNotFit(*upload) << WindowOnScreenMisfits(*upload, window, QStringLiteral("the upload window"));
    } else
        misfits << QStringLiteral("the upload window did not open");
    window.DestroyUploadWindow();
    return misfits;
}

int TakeScreenshot(const QString& file, const QString& out)
{
    AnsweringPrompt prompt(file.toStdString());
    ConsoleWindowSetup setup;
    setup.prompt = &prompt;
    setup.answerDialogs = true;
    CSkymontWindow window(setup);
    window.show();
    QApplication::processEvents();
    if (auto* targetFile = window.findChild<QPushButton*>(QStringLiteral("targetFile")))
        targetFile->click();
    // Let the window settle (layout, painting) before taking its picture.
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    const bool saved =
        artwork::WithCaption(window.grab(), window.windowTitle(), window.windowIcon(), window.font()).save(out, "PNG");
    if (!saved)
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
    QStringList misfits = TextsThatDoNotFit(window);
    // The picture is of the window with the file loaded: the "Target File" group shows its version.
    const auto* version = window.findChild<QLineEdit*>(QStringLiteral("version"));
    if (!version || version->text().trimmed().isEmpty())
        misfits << QStringLiteral("the file %1 was not loaded").arg(file);
    // As the screen shows it: the console, then its upload history, each question and message box
    // and the upload window in turn, each inside the screen's free area, beside the console where
    // the screen has room, with its right and bottom edges drawn.
    misfits << WindowOnScreenMisfits(window, window, QStringLiteral("the console"));
    if (auto* history = window.findChild<QPushButton*>(QStringLiteral("history")))
        history->click();
    Settle();
    if (auto* history = window.findChild<QWidget*>(QStringLiteral("historyWindow")); history && history->isVisible()) {
        SettleShown(*history);
        misfits << TextsThatDoNotFit(*history);
        misfits << WindowOnScreenMisfits(*history, window, QStringLiteral("the upload history"));
        history->hide();
    } else {
        misfits << QStringLiteral("the upload history did not open");
    }
    misfits << BoxesOnScreenMisfits(window);
    for (const QString& misfit : misfits)
        std::fprintf(stderr, "does not fit: %s\n", qPrintable(misfit));
    if (!saved)
        return 1;
    return misfits.isEmpty() ? 0 : 2;
}

// The wire trace, when asked for (SKYMONT_TRACE): the console's link is then recorded into the
// file. A file that cannot be written leaves the window untraced; `problem` says so (it is also
// said on standard error) before any port is opened.
struct EnvTrace {
    explicit EnvTrace(ConsoleWindowSetup& setup)
    {
        const char* path = std::getenv(kTraceVariable);
        if (!path || !*path)
            return;
        std::string error;
        if (trace.Open(path, "skymont", error)) {
            realLink = std::make_unique<CSerialPortPellor>();
            tracedLink = std::make_unique<CTracingLink>(*realLink, trace);
            setup.link = tracedLink.get();
            setup.traceStopReason = [this] {
                trace.Flush();
                return trace.StopReason();
            };
            return;
        }
        const std::string text = Format("The wire trace %s cannot be written: %s. Skymont runs without it.", path,
                                        error.c_str());
        std::fprintf(stderr, "skymont: %s\n", text.c_str());
        problem = QString::fromStdString(text);
    }
    WireTraceFile trace;
    std::unique_ptr<CSerialPortPellor> realLink;
    std::unique_ptr<CTracingLink> tracedLink;
    QString problem;
};

int UploadAndQuit(const QString& file, const QString& first)
{
    AnsweringPrompt prompt(file.toStdString(), first.toStdString());
    HistoryFile history; // recorded like any other upload, as the command line does
    ConsoleWindowSetup setup;
    setup.prompt = &prompt;
    setup.history = &history;
    setup.answerPlacement = true;
    EnvTrace traced(setup); // measured with its wire trace, as the command line's may be
    setup.onUploadText = [](const std::string& text) {
        std::fprintf(stdout, "%s\n", text.c_str());
        std::fflush(stdout);
    };
    CSkymontWindow window(setup);
    window.show();
    auto* targetFile = window.findChild<QPushButton*>(QStringLiteral("targetFile"));
    auto* upload = window.findChild<QPushButton*>(QStringLiteral("upload"));
    if (!targetFile || !upload)
        return 1;
    QTimer::singleShot(0, targetFile, [targetFile, twice = !first.isEmpty()] {
        targetFile->click();
        if (twice)
            targetFile->click();
    });
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&press, upload] {
        if (!upload->isEnabled())
            return;
        press.stop();
        upload->click(); // the whole upload, with its window, runs inside
        QApplication::quit();
    });
    press.start(50);
    return QApplication::exec();
}

const char* const kHelp =
    "Usage: skymont [OPTION]...\n"
    "Opens the engineering console: one window that writes new firmware into a processor of a\n"
    "satellite antenna's control unit (ACU) through its bootloader, or a satellite library into the\n"
    "ACU's EEPROM, over a serial line. skymont-cli does the same from the command line.\n"
    "\n"
    "Options:\n"
    "  -h, --help                print this help and exit\n"
    "  --state-file FILE         append a line to FILE whenever what the window shows changes\n"
    "                            (for tests that drive the window from outside)\n"
    "  --upload FILE             choose FILE, answer every question with OK, upload it and end\n"
    "  --after FIRST             with --upload: choose FIRST before FILE\n"
    "  --select FILE --screenshot OUT.png\n"
    "                            choose FILE, save the window's picture as OUT.png, check that the\n"
    "                            windows fit the screen and end (status 2 when one does not)\n"
    "Qt's own options (-platform NAME, -style NAME, ...) are taken as well.\n"
    "\n"
    "Environment:\n"
    "  SKYMONT_TRACE=FILE        append every byte sent and received on the serial link to FILE\n";

// Whether the command line asks for the help, looked at before Qt starts: the help is printed
// where there is no display too.
bool HelpAsked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

void PrintHelp()
{
#ifdef _WIN32
    // A window program has no console of its own: the help goes to the one it was started from,
    // unless its output was redirected.
    if (::GetStdHandle(STD_OUTPUT_HANDLE) == nullptr && ::AttachConsole(ATTACH_PARENT_PROCESS))
        std::freopen("CONOUT$", "w", stdout);
#endif
    std::fputs(kHelp, stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (HelpAsked(argc, argv)) {
        PrintHelp();
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Uvqwkhdvt Enytarudvspp"));
    QApplication::setApplicationName(QStringLiteral("Skymont"));
    // Lets the desktop match the window to the installed desktop entry (and its icon).
    QGuiApplication::setDesktopFileName(QStringLiteral("skymont"));

    const QStringList args = QApplication::arguments();
    const std::optional<QString> select = OptionValue(args, QStringLiteral("--select"));
    const std::optional<QString> screenshot = OptionValue(args, QStringLiteral("--screenshot"));
    if (select && screenshot)
        return TakeScreenshot(*select, *screenshot);
    if (const std::optional<QString> upload = OptionValue(args, QStringLiteral("--upload")))
        return UploadAndQuit(*upload, OptionValue(args, QStringLiteral("--after")).value_or(QString()));

    HistoryFile history; // every upload from the window is recorded in the user's upload history
    ConsoleWindowSetup setup;
    setup.history = &history;
    setup.historyPath = QString::fromStdString(history.Path());
    PowerPolicy power; // the battery read before each upload, the computer kept awake during it
    power.limits.refuseBelow = settings::MinBattery();
    setup.power = &power;
    EnvTrace traced(setup);
    if (const std::optional<QString> stateFile = OptionValue(args, QStringLiteral("--state-file")))
        setup.stateFile = *stateFile;
    if (!traced.problem.isEmpty())
        QMessageBox::warning(nullptr, QStringLiteral("Skymont"), traced.problem);
    CSkymontApp theApp(setup);
    if (theApp.InitInstance())
        return QApplication::exec();
    return 0;
}
