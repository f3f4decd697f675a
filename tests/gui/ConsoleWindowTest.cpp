#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <QDir>
#include <gtest/gtest.h>

#include <cerrno>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <chrono>
#include <ctime>
#include <functional>
#include <system_error>
#include <thread>
#include <map>
#include <set>
#include <memory>

#include "console/SkymontDlg.h"
#include "support/PackageBuilder.h"
#include "gui/Artwork.h"
#include "gui/ConsoleWindow.h"
#include "gui/ModalDialogWidget.h"
#include "gui/QtPrompt.h"
#include "gui/ElidedLabel.h"
#include "gui/HistoryWindow.h"
#include "gui/LayoutCheck.h"
#include "gui/UploadWindow.h"
#include "history/HistoryFile.h"
#include "support/FakeDevice.h"
#include "support/FwFileBuilder.h"
#include "link/SerialPort.h"
#include "link/WireTrace.h"
#include "support/Pty.h"
#include "support/Recorders.h"
#include "support/VirtualClock.h"

namespace {

// Runs the event loop until done() holds, for at most 20 s: the window's timers and Qt's own work
// (file listings, layouts, painting) go on meanwhile, and a busy machine has time to get to them.
// Used inside ASSERT_TRUE/EXPECT_TRUE with what was last seen streamed after it, so a wait that
// runs out fails the test and says why.
bool Eventually(const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); }

// TARGET FILE's list of types: every kind it takes first, the original entries in their order, the
// kinds they lack, all files last.
const std::string kFilter =
    "Firmware, packages and libraries (*.fw *.fwx *.fwp *.ilf *.rom)|*.fw;*.fwx;*.fwp;*.ilf;*.rom|"
    "Firmwares and LIB (*.fw,*.fwx,*.ilf) |*.fw;*.fwx;*.ilf|Firmware File (*.fw)|*.fw|"
    "FirmwareX File (*.fwx)|*.fwx|LIB File (*.ilf)|*.ilf|Package File (*.fwp)|*.fwp|ROM File (*.rom)|*.rom|"
    "All files (*.*)|*||";

// An old-generation bootloader behind the fake device: handshakes and wake-ups answered 0xAB, the
// identification 0xAB (old), block packets 0xE0 except the new-generation probe (block 0 of all
// 0xFF), which an old bootloader refuses with 0xE1.
struct OldBootloader {
    std::vector<std::vector<uint8_t>> blocks; // block packets other than probes

    void Attach(FakeDevice& device)
    {
        device.OnWrite([this](FakeDevice& d, const std::vector<uint8_t>& w) { Handle(d, w); });
    }

    void Handle(FakeDevice& d, const std::vector<uint8_t>& w)
    {
        if (w.size() == 260) {
            bool probe = w[1] == 0 && w[2] == 0;
            for (size_t i = 3; i < 259 && probe; ++i)
                probe = w[i] == 0xFF;
            if (!probe)
                blocks.push_back(w);
            d.Reply(probe ? 0xE1 : 0xE0);
        } else if ((w.size() == 1 || w.size() == 2) && (w[0] & 0x0F) == 0x0A) {
            d.Reply(0xAB);
        } else if (w.size() == 1 && (w[0] & 0x0F) == 0x0D) {
            d.Reply(0xE6);
        }
    }
};

// A button's caption as the user reads it: without the & that marks its Alt+letter key.
QString Visible(const QAbstractButton* button)
{
    QString text = button->text();
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char('&'))
            text.remove(i, 1); // "&&" leaves one "&"
    return text;
}

// A recording prompt that also lets a test look at the window while a box is up.
struct WatchedPrompt : RecordingPrompt {
    std::function<void(const std::string&)> onShow;
    PromptAnswer Show(const std::string& text, const std::string& title, PromptIcon icon,
                      PromptButtons buttons) override
    {
        if (onShow)
            onShow(text);
        return RecordingPrompt::Show(text, title, icon, buttons);
    }
};

// The console window on a fake device and a virtual clock, with a recording prompt and the
// "ANT_TYPE" setting kept in a folder of its own.
struct WindowRig {
    QTemporaryDir settingsDir;
    VirtualClock clock;
    FakeDevice device{clock};
    OldBootloader acu;
    WatchedPrompt prompt;
    std::unique_ptr<HistoryFile> history;
    ConsoleWindowSetup setup;
    std::unique_ptr<CSkymontWindow> window;

    // With a history path, the window records its uploads there and HISTORY lists that file.
    explicit WindowRig(const QString& historyPath = QString())
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        acu.Attach(device);
        setup.prompt = &prompt;
        setup.clock = &clock;
        setup.link = &device;
        if (!historyPath.isEmpty()) {
            history = std::make_unique<HistoryFile>(historyPath.toStdString());
            setup.history = history.get();
            setup.historyPath = historyPath;
        }
        Open();
    }

    // A new window, as at the program's next start (the same settings).
    void Open()
    {
        window.reset();
        window = std::make_unique<CSkymontWindow>(setup);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Settings written after this rig (a file dialog's, say) go to the run's own folder again,
    // not into this rig's folder once it is gone, which would bring it back.
    ~WindowRig()
    {
        window.reset();
        const QString runFolder = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, runFolder);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, runFolder);
    }

    template <class T> T* Find(const char* name) const
    {
        T* widget = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Each block packet takes a little real time from here on. The Watcher looks every few
    // milliseconds, whenever the upload lets events through between blocks; an upload of a few
    // instant blocks can come and go between two looks, and the Watcher would never see its window.
    void SlowBlocks()
    {
        device.OnWrite([this](FakeDevice& d, const std::vector<uint8_t>& w) {
            if (w.size() == 260)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            acu.Handle(d, w);
        });
    }

    QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
    // TARGET FILE, with the file dialog answering a new scratch file `name` that holds `content`.
    void ChooseTargetFile(const std::string& name, const std::string& content)
    {
        prompt.files.push_back(fixture::WriteScratchFile(name, content));
        QTest::mouseClick(Button("targetFile"), Qt::LeftButton);
    }
    QString Lamp(const char* name) const { return Find<QLabel>(name)->property("lamp").toString(); }
    QString Text(const char* name) const { return Find<QLabel>(name)->text(); }

    QVariant StoredAntType() const
    {
        QSettings settings(QStringLiteral("Uvqwkhdvt Enytarudvspp"), QStringLiteral("Skymont"));
        return settings.value(QStringLiteral("ANT_TYPE"));
    }
};

// What a modal dialog of the console showed, seen from outside while it ran.
struct SeenDialog {
    QString title;
    QStringList texts;
    QStringList buttons;
    bool pcPictures = false;
    bool dnPicture = false;
    bool questionIcon = false;
    bool animating = false;
    int frames = 0; // frames of the waiting animation shown
    QString note;   // the window's own line under the fixed text
};

// Looks at the top-level windows every few milliseconds while commands run (their event loops
// dispatch its timer), records the console's dialogs and lets a test act on them.
class Watcher {
public:
    Watcher()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start(5);
    }

    std::map<QString, SeenDialog> dialogs;          // by object name
    std::function<void(CModalDialogWidget&)> onDialog; // called on each look at a dialog
    std::function<void(CUploadWindow&)> onUpload;      // called once, when the upload window shows

    QString uploadTitle;
    QString uploadText; // the first text the upload window showed
    QStringList uploadNotes; // every note seen under the upload window's bar, in order

private:
    void Look()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (auto* d = qobject_cast<CModalDialogWidget*>(w)) {
                SeenDialog& seen = dialogs[d->objectName()];
                seen.title = d->windowTitle();
                if (seen.texts.isEmpty() || seen.texts.back() != d->TextLabel()->text())
                    seen.texts << d->TextLabel()->text();
                seen.buttons.clear();
                for (auto* b : d->findChildren<QPushButton*>())
                    seen.buttons << Visible(b);
                seen.pcPictures = d->findChild<QWidget*>(QStringLiteral("pcPictures"))->isVisible();
                seen.dnPicture = d->findChild<QWidget*>(QStringLiteral("dnPicture"))->isVisible();
                seen.questionIcon = d->findChild<QLabel*>(QStringLiteral("questionIcon"))->isVisible();
                seen.note = d->NoteLabel()->isVisible() ? d->NoteLabel()->text() : QString();
                seen.animating = seen.animating || d->Animation()->Running();
                seen.frames = std::max(seen.frames, d->Animation()->FramesShown());
                if (onDialog)
                    onDialog(*d);
            } else if (auto* u = qobject_cast<CUploadWindow*>(w)) {
                const QString note = u->Note()->text();
                if (!note.isEmpty() && (uploadNotes.isEmpty() || uploadNotes.back() != note))
                    uploadNotes << note;
                // The window may be seen before its text is set (while it waits to be exposed):
                // its first text is the first one it shows.
                if (uploadText.isEmpty())
                    uploadText = u->Text();
                if (!uploadTitle.isEmpty())
                    continue;
                uploadTitle = u->windowTitle();
                if (onUpload)
                    onUpload(*u);
            }
        }
    }

    QTimer m_timer;
};

// The COM port an entry of the selector stands for ("COM7" of "COM7 — USB-Serial Controller").
QString PortOf(const QString& entry) { return entry.section(QLatin1Char(' '), 0, 0); }

// A file standing in for a serial device, and SKYMONT_PORTS pinning COM<com> to it until Unpin()
// or the end of the scope, which put back what the variable held before.
class PinnedPort {
public:
    PinnedPort(int com, const QString& name) : m_path(m_dir.filePath(name)), m_saved(qgetenv("SKYMONT_PORTS"))
    {
        QFile file(m_path);
        m_created = file.open(QIODevice::WriteOnly);
        qputenv("SKYMONT_PORTS", QStringLiteral("COM%1=%2").arg(com).arg(m_path).toUtf8());
    }
    ~PinnedPort() { Unpin(); }
    PinnedPort(const PinnedPort&) = delete;
    PinnedPort& operator=(const PinnedPort&) = delete;

    bool Created() const { return m_created; }
    const QString& Path() const { return m_path; }
    // The port's path comes to lead to `device` (a symbolic link in place of the file), as when
    // another adapter takes the name the pulled one had.
    bool LeadTo(const std::string& device)
    {
        QFile::remove(m_path);
        return QFile::link(QString::fromStdString(device), m_path);
    }
    void Unpin()
    {
        if (!m_pinned)
            return;
        m_pinned = false;
        if (m_saved.isNull())
            qunsetenv("SKYMONT_PORTS");
        else
            qputenv("SKYMONT_PORTS", m_saved);
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    QByteArray m_saved;
    bool m_created = false;
    bool m_pinned = true;
};

QString BaseName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

TEST(ConsoleWindow, StartsWithNoFileAndEveryWayOfClosingStoresNoAntennaType)
{
    const std::vector<std::pair<const char*, std::function<void(QWidget&)>>> ways = {
        {"Escape", [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"Enter", [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Return); }},
        {"close box", [](QWidget& w) { w.close(); }},
    };
    for (const auto& [way, close] : ways) {
        SCOPED_TRACE(way);
        WindowRig rig;
        CSkymontWindow& w = *rig.window;

        EXPECT_EQ(w.windowTitle(), QStringLiteral("Skymont 6.80R[FILE]"));
        EXPECT_EQ(rig.Lamp("deviceLamp"), QStringLiteral("grey"));
        EXPECT_EQ(rig.Lamp("resultLamp"), QStringLiteral("grey"));
        EXPECT_FALSE(rig.Button("upload")->isEnabled());
        EXPECT_FALSE(rig.Button("execute")->isEnabled());
        EXPECT_TRUE(rig.Button("targetFile")->isEnabled());
        EXPECT_EQ(Visible(rig.Button("upload")), QStringLiteral("UPLOAD"));
        EXPECT_EQ(Visible(rig.Button("targetFile")), QStringLiteral("TARGET FILE"));
        EXPECT_EQ(Visible(rig.Button("execute")), QStringLiteral("EXECUTE"));

        auto* com = rig.Find<QComboBox>("comPort");
        EXPECT_EQ(PortOf(com->currentText()), QStringLiteral("COM1"));
        EXPECT_EQ(com->count(), 20);
        EXPECT_EQ(PortOf(com->itemText(19)), QStringLiteral("COM20"));
        auto* connect = rig.Find<QCheckBox>("connect");
        EXPECT_EQ(Visible(connect), QStringLiteral("CONNECT"));
        EXPECT_FALSE(connect->isChecked());

        EXPECT_EQ(rig.Find<QGroupBox>("targetFileGroup")->title(), QStringLiteral("Target File"));
        for (const char* name : {"firmware", "lib"}) {
            EXPECT_FALSE(rig.Find<QRadioButton>(name)->isEnabled()) << name;
            EXPECT_FALSE(rig.Find<QRadioButton>(name)->isChecked()) << name;
        }
        EXPECT_FALSE(rig.Find<QLineEdit>("version")->isEnabled());
        auto* num = rig.Find<QLabel>("packageProgress");
        EXPECT_EQ(num->text(), QStringLiteral("Num"));
        EXPECT_FALSE(num->isVisible());
        EXPECT_EQ(w.palette().color(QPalette::Window), QColor(Qt::white));

        EXPECT_FALSE(rig.StoredAntType().isValid());
        close(w);
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(w.Finished());
        EXPECT_EQ(rig.StoredAntType().toULongLong(), 0xFFFFFFFFull);
    }
}

TEST(ConsoleWindow, TargetFileShowsTheFamilyProcessorAndVersionOfAFirmwareFile)
{
    WindowRig rig;
    Watcher watcher;
    rig.prompt.files.push_back(fixture::WriteScratchFile(
        "ACU_BP_J4_MAIN_1.25.fw", fixture::FwFile("ACU", '0', std::string(300, '\x5A'))));
    EXPECT_EQ(rig.Text("uploadFile"), QStringLiteral("no file loaded"));

    QTest::mouseClick(rig.Button("targetFile"), Qt::LeftButton);

    EXPECT_EQ(rig.prompt.filters, std::vector<std::string>{kFilter});
    EXPECT_TRUE(rig.prompt.shown.empty()) << rig.prompt.shown.front().text;
    EXPECT_EQ(rig.window->windowTitle(), QStringLiteral("Skymont 6.80R[u&uw&s]"));
    EXPECT_EQ(rig.Text("targetName"), QStringLiteral("ACU"));
    EXPECT_EQ(rig.Find<QLineEdit>("version")->text(), QStringLiteral("1.25"));
    EXPECT_TRUE(rig.Find<QRadioButton>("firmware")->isChecked());
    EXPECT_FALSE(rig.Find<QRadioButton>("lib")->isChecked());
    EXPECT_EQ(rig.Lamp("resultLamp"), QStringLiteral("grey"));
    EXPECT_EQ(rig.Text("uploadFile"), QStringLiteral("ACU_BP_J4_MAIN_1.25.fw"));
    // This family needs no USB placement, and nothing connects.
    EXPECT_TRUE(watcher.dialogs.empty());
    EXPECT_FALSE(rig.Find<QCheckBox>("connect")->isChecked());
    EXPECT_TRUE(rig.device.opens.empty());

    // A file that is refused leaves no file to upload: the window says so.
    rig.ChooseTargetFile("ACU_BP_J4_MAIN_1.30.fw", fixture::FwFile("CTR", '0', std::string(300, '\x5A')));
    EXPECT_EQ(rig.Text("uploadFile"), QStringLiteral("no file loaded"));
    EXPECT_FALSE(rig.Button("upload")->isEnabled());
}

TEST(ConsoleWindow, FileDialogShowsTheFilterNamesAsWrittenAndFiltersByTheirPatterns)
{
    QFileDialog dialog;
    SetUpOpenDialog(dialog, kFilter);
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    QStringList shown;
    for (int i = 0; i < types->count(); ++i)
        shown << types->itemText(i);
    EXPECT_EQ(shown, (QStringList{"Firmware, packages and libraries (*.fw *.fwx *.fwp *.ilf *.rom)",
                                  "Firmwares and LIB (*.fw,*.fwx,*.ilf)", "Firmware File (*.fw)",
                                  "FirmwareX File (*.fwx)", "LIB File (*.ilf)", "Package File (*.fwp)",
                                  "ROM File (*.rom)", "All files (*.*)"}));
    EXPECT_EQ(types->currentIndex(), 0);
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);

    // Each type lists its own files and nothing else; the first every file TARGET FILE takes
    // (a ROM file's extension in either case), the last every file, one without an extension too.
    QTemporaryDir dir;
    for (const char* name : {"a.fw", "b.fwx", "c.ilf", "d.txt", "e.fwp", "f.ROM", "g.rom", "README"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    dialog.setDirectory(dir.path());
    dialog.show();
    auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    ASSERT_NE(view, nullptr);
    const struct {
        int type;
        QStringList files;
    } cases[] = {
        {0, {"a.fw", "b.fwx", "c.ilf", "e.fwp", "f.ROM", "g.rom"}},
        {1, {"a.fw", "b.fwx", "c.ilf"}},
        {2, {"a.fw"}},
        {3, {"b.fwx"}},
        {4, {"c.ilf"}},
        {5, {"e.fwp"}},
        {6, {"f.ROM", "g.rom"}},
        {7, {"README", "a.fw", "b.fwx", "c.ilf", "d.txt", "e.fwp", "f.ROM", "g.rom"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(shown.value(c.type).toStdString());
        dialog.selectNameFilter(dialog.nameFilters().value(c.type));
        QStringList listed;
        const auto list = [&] {
            listed.clear();
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
            listed.sort();
            return listed;
        };
        EXPECT_TRUE(Eventually([&] { return list() == c.files; })) << listed.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(ConsoleWindow, PlacementPortCheckAndUploadOfAnL4ControllerFile)
{
    WindowRig rig;
    CSkymontWindow& w = *rig.window;
    std::string image;
    for (int i = 0; i < 300; ++i)
        image.push_back(static_cast<char>(i * 7 + 3));
    rig.prompt.files.push_back(
        fixture::WriteScratchFile("CTR_L4_PCU_2.10.fw", fixture::FwFile("CTR", '0', image)));

    Watcher watcher;
    bool confirmed = false;
    watcher.onDialog = [&confirmed](CModalDialogWidget& d) {
        if (d.objectName() != QStringLiteral("usbPlaceDialog") || confirmed)
            return;
        for (auto* b : d.findChildren<QPushButton*>())
            if (Visible(b) == QStringLiteral("OK")) {
                confirmed = true;
                QTest::mouseClick(b, Qt::LeftButton);
            }
    };

    // TARGET FILE: the USB placement confirmation, then the port check until the target answers.
    QTest::mouseClick(rig.Button("targetFile"), Qt::LeftButton);

    const SeenDialog place = watcher.dialogs[QStringLiteral("usbPlaceDialog")];
    EXPECT_EQ(place.title, BaseName() + QStringLiteral("-Confirm"));
    EXPECT_EQ(place.texts, QStringList{"Is the USB cable connected to the PC port on the ACU?  "});
    EXPECT_EQ(place.buttons, (QStringList{"OK", "CANCEL"}));
    EXPECT_TRUE(place.pcPictures);
    EXPECT_FALSE(place.dnPicture);
    EXPECT_TRUE(place.questionIcon);

    ASSERT_TRUE(watcher.dialogs.count(QStringLiteral("checkPortDialog")));
    const SeenDialog check = watcher.dialogs[QStringLiteral("checkPortDialog")];
    EXPECT_EQ(check.title, BaseName() + QStringLiteral("-Waiting,PC Port."));
    EXPECT_EQ(check.texts,
              QStringList{"Please check USB cable conneection and Manually turn off/turn on the ACU power."});
    EXPECT_EQ(check.buttons, QStringList{"Cancel"});
    EXPECT_TRUE(check.note.startsWith(QStringLiteral("Waiting for the target on COM1"))) << check.note.toStdString();
    EXPECT_TRUE(check.animating);
    EXPECT_GT(check.frames, 1);

    EXPECT_EQ(w.windowTitle(), QStringLiteral("Skymont 6.80R[l]"));
    EXPECT_EQ(rig.Text("targetName"), QStringLiteral("Antenna PCU"));
    EXPECT_EQ(rig.Find<QLineEdit>("version")->text(), QStringLiteral("2.10"));
    EXPECT_TRUE(rig.Find<QCheckBox>("connect")->isChecked());

    // Timer 1 finds the bootloader and enables the commands.
    ASSERT_TRUE(Eventually([&] { return rig.Button("upload")->isEnabled(); }))
        << "UPLOAD enabled: " << rig.Button("upload")->isEnabled()
        << ", device lamp: " << rig.Lamp("deviceLamp").toStdString();
    EXPECT_TRUE(rig.Button("execute")->isEnabled());
    EXPECT_EQ(rig.Lamp("deviceLamp"), QStringLiteral("cyan"));

    // UPLOAD. A close request while it runs waits for it to finish.
    bool visibleAfterClose = false;
    watcher.onUpload = [&](CUploadWindow&) {
        w.close();
        visibleAfterClose = w.isVisible();
    };
    rig.SlowBlocks();
    QTest::mouseClick(rig.Button("upload"), Qt::LeftButton);

    EXPECT_EQ(watcher.uploadTitle, QStringLiteral("Uploading...."));
    EXPECT_EQ(watcher.uploadText, QStringLiteral("The program is uploading....."));
    EXPECT_EQ(rig.Lamp("resultLamp"), QStringLiteral("cyan"));
    ASSERT_EQ(rig.acu.blocks.size(), 2u);
    const std::vector<uint8_t>& first = rig.acu.blocks.front();
    EXPECT_EQ(first[1] << 8 | first[2], 0);
    EXPECT_EQ(std::string(first.begin() + 3, first.begin() + 259), image.substr(0, 256));
    ASSERT_EQ(rig.prompt.shown.size(), 1u);
    EXPECT_EQ(rig.prompt.shown[0].text,
              "This process will perform Uploading....\r\nAre you sure the program upgrading?");
    EXPECT_EQ(rig.prompt.shown[0].title, "Caution");

    // The outcome stays readable after the upload window has gone.
    EXPECT_EQ(w.StatusText(), QStringLiteral("The uploaded program is successfully written."));
    EXPECT_EQ(rig.Find<QLabel>("resultLamp")->toolTip(), w.StatusText());

    EXPECT_TRUE(visibleAfterClose);
    EXPECT_TRUE(Eventually([&] { return w.Finished(); }))
        << "finished: " << w.Finished() << ", visible: " << w.isVisible();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(rig.StoredAntType().toULongLong(), 3u);
    EXPECT_EQ(w.findChild<CUploadWindow*>(), nullptr);
}

} // namespace

namespace {

void PressWhenShown(Watcher& watcher, const QString& dialog, const QString& caption)
{
    watcher.onDialog = [dialog, caption, done = std::make_shared<bool>(false)](CModalDialogWidget& d) {
        if (*done)
            return;
        if (d.objectName() == QStringLiteral("usbPlaceDialog") && dialog != d.objectName()) {
            for (auto* b : d.findChildren<QPushButton*>())
                if (Visible(b) == QStringLiteral("OK"))
                    QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
        if (d.objectName() != dialog)
            return;
        *done = true;
        if (caption.isEmpty()) {
            d.close(); // the close box
            return;
        }
        for (auto* b : d.findChildren<QPushButton*>())
            if (Visible(b) == caption)
                QTest::mouseClick(b, Qt::LeftButton);
    };
}

TEST(ConsoleWindow, ClosingThePlacementQuestionForgetsTheFileAndCancellingThePortCheckDisconnects)
{
    {
        SCOPED_TRACE("placement closed by its close box");
        WindowRig rig;
        Watcher watcher;
        PressWhenShown(watcher, QStringLiteral("usbPlaceDialog"), QString());
        rig.ChooseTargetFile("CTR_L4_PCU_2.10.fw", fixture::FwFile("CTR", '0', "x"));

        EXPECT_EQ(rig.window->windowTitle(), QStringLiteral("Skymont 6.80R[FILE]"));
        EXPECT_EQ(rig.prompt.Texts(), std::vector<std::string>{"The antenna information is empty.  \r\n"
                                                               "Please select a correct firmware file."});
        EXPECT_FALSE(watcher.dialogs.count(QStringLiteral("checkPortDialog")));
        EXPECT_FALSE(rig.Find<QCheckBox>("connect")->isChecked());
        EXPECT_FALSE(rig.device.IsOpen());
    }
    {
        SCOPED_TRACE("port check cancelled");
        WindowRig rig;
        Watcher watcher;
        PressWhenShown(watcher, QStringLiteral("checkPortDialog"), QStringLiteral("Cancel"));
        rig.ChooseTargetFile("CTR_L4_PCU_2.10.fw", fixture::FwFile("CTR", '0', "x"));

        EXPECT_TRUE(watcher.dialogs.count(QStringLiteral("checkPortDialog")));
        EXPECT_EQ(rig.window->windowTitle(), QStringLiteral("Skymont 6.80R[l]"));
        EXPECT_TRUE(rig.prompt.shown.empty());
        EXPECT_FALSE(rig.Find<QCheckBox>("connect")->isChecked());
        EXPECT_FALSE(rig.device.IsOpen());
        QTest::qWait(150); // no probe timer runs: the commands stay disabled
        EXPECT_FALSE(rig.Button("upload")->isEnabled());
        EXPECT_EQ(rig.Lamp("deviceLamp"), QStringLiteral("grey"));
    }
    {
        SCOPED_TRACE("DN Port: one picture, and a processor answering through the PC Port keeps the check going");
        WindowRig rig;
        Watcher watcher;
        const QString detecting = QStringLiteral("DN port is not available. Detecting the DN port.");
        watcher.onDialog = [&detecting, done = false](CModalDialogWidget& d) mutable {
            const bool placement = d.objectName() == QStringLiteral("usbPlaceDialog");
            if (done || (!placement && d.TextLabel()->text() != detecting))
                return;
            done = !placement;
            for (auto* b : d.findChildren<QPushButton*>())
                if (Visible(b) == (placement ? QStringLiteral("OK") : QStringLiteral("Cancel")))
                    QTest::mouseClick(b, Qt::LeftButton);
        };
        rig.ChooseTargetFile("ACU_LP_GYRO_1.00.fw", fixture::FwFile("ACU", '0', "x"));

        const SeenDialog place = watcher.dialogs[QStringLiteral("usbPlaceDialog")];
        EXPECT_EQ(place.texts, QStringList{"Is the USB cable connected to the DN port on the ACU?  "});
        EXPECT_FALSE(place.pcPictures);
        EXPECT_TRUE(place.dnPicture);
        const SeenDialog check = watcher.dialogs[QStringLiteral("checkPortDialog")];
        EXPECT_EQ(check.title, BaseName() + QStringLiteral("-Waiting,DN Port."));
        ASSERT_FALSE(check.texts.isEmpty());
        EXPECT_EQ(check.texts.back(), detecting);
        EXPECT_GT(check.frames, artwork::kWaitingFrames); // the animation loops until the dialog ends
        EXPECT_EQ(rig.Text("targetName"), QStringLiteral("ACU Gyro"));
        EXPECT_FALSE(rig.Find<QCheckBox>("connect")->isChecked());
        EXPECT_FALSE(rig.device.IsOpen());
    }
}

TEST(ConsoleWindow, ControlsUsedWhileAnUploadDispatchesEventsStartNoCommandAndKeepTheConsolesState)
{
    WindowRig rig;
    Watcher watcher;
    PressWhenShown(watcher, QStringLiteral("none"), QString()); // OK on the placement question
    rig.prompt.files.push_back(
        fixture::WriteScratchFile("CTR_L4_PCU_2.10.fw", fixture::FwFile("CTR", '0', std::string(300, 'u'))));
    QTest::mouseClick(rig.Button("targetFile"), Qt::LeftButton);
    ASSERT_TRUE(Eventually([&] { return rig.Button("upload")->isEnabled(); }))
        << "UPLOAD enabled: " << rig.Button("upload")->isEnabled()
        << ", device lamp: " << rig.Lamp("deviceLamp").toStdString();

    auto* connect = rig.Find<QCheckBox>("connect");
    auto* com = rig.Find<QComboBox>("comPort");
    ASSERT_TRUE(connect->isChecked());
    const size_t opens = rig.device.opens.size();
    const size_t filters = rig.prompt.filters.size();
    rig.prompt.files.push_back(fixture::WriteScratchFile("ACU_BP_J4_MAIN_1.25.fw", fixture::FwFile("ACU", '0', "x")));

    // While the blocks go out, the user works every control of the console.
    bool checkedDuring = false;
    QString portDuring;
    watcher.onUpload = [&](CUploadWindow&) {
        QTest::mouseClick(connect, Qt::LeftButton);
        checkedDuring = connect->isChecked();
        com->setFocus();
        QTest::keyClick(com, Qt::Key_Down); // chooses COM2
        portDuring = PortOf(com->currentText());
        for (const char* name : {"targetFile", "upload", "execute"})
            QTest::mouseClick(rig.Button(name), Qt::LeftButton);
    };
    rig.SlowBlocks();
    QTest::mouseClick(rig.Button("upload"), Qt::LeftButton);

    EXPECT_FALSE(watcher.uploadTitle.isEmpty());
    EXPECT_TRUE(checkedDuring);
    EXPECT_EQ(portDuring, QStringLiteral("COM1"));
    // Only the one upload ran: no second question, file dialog, reopening or execute.
    EXPECT_EQ(rig.prompt.shown.size(), 1u);
    EXPECT_EQ(rig.prompt.filters.size(), filters);
    EXPECT_EQ(rig.device.opens.size(), opens);
    EXPECT_EQ(rig.acu.blocks.size(), 2u);
    EXPECT_EQ(rig.Lamp("resultLamp"), QStringLiteral("cyan"));
    EXPECT_EQ(rig.window->windowTitle(), QStringLiteral("Skymont 6.80R[l]"));
    EXPECT_TRUE(connect->isChecked());
    EXPECT_EQ(PortOf(com->currentText()), QStringLiteral("COM1"));
    EXPECT_TRUE(rig.device.IsOpen());

    // Afterwards the controls work again: the COM selector reconnects on the chosen port.
    const size_t opensBefore = rig.device.opens.size();
    watcher.onUpload = nullptr;
    com->setFocus();
    QTest::keyClick(com, Qt::Key_Down);
    ASSERT_GT(rig.device.opens.size(), opensBefore);
    EXPECT_EQ(rig.device.opens[opensBefore].rfind("COM2@", 0), 0u) << rig.device.opens[opensBefore];
}

TEST(ConsoleWindow, PortErrorBoxKeepsItsTextAndAddsWhyTheOpenFailed)
{
    // COM9 is pinned to a file that exists, so the port has a path; this process itself holding it
    // does not count as another program.
    PinnedPort port(9, QStringLiteral("ttyUSB0"));
    ASSERT_TRUE(port.Created());
    const std::string path = port.Path().toStdString();

    struct Case {
        std::string text;
        int error;
        std::string detail;
    };
    const Case cases[] = {
        {"COMPORT OPEN ERROR : COM9", EBUSY, "COM9 (" + path + ") is in use by another program."},
        {"COMPORT OPEN ERROR : COM9", EACCES,
         "COM9 (" + path + ") is present, but this user may not open it. On Linux, add the user to the group "
                           "that owns the device (usually dialout): sudo usermod -aG dialout \"$USER\", then "
                           "log out and in again."},
        {"COMPORT OPEN ERROR : COM9", ENOENT, ""},
        {"COMPORT OPEN ERROR : COM8", EBUSY, ""}, // a box about another port
        {"Is the USB cable connected to the PC port on the ACU?", EBUSY, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.error));
        EXPECT_EQ(PortOpenErrorDetail(c.text, 9, c.error), c.detail);
    }
    port.Unpin();

    // The message box shows the text exactly and the detail as a line of its own under it.
    QtPrompt prompt(nullptr, "Skymont");
    prompt.SetDetail([](const std::string& text) { return text == "COMPORT OPEN ERROR : COM9" ? "why" : ""; });
    QStringList seen;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                seen << box->text() + "|" + box->informativeText();
                box->accept();
            }
    });
    look.start(5);
    prompt.Message("COMPORT OPEN ERROR : COM9");
    prompt.Message("COMPORT OPEN ERROR : COM3");
    EXPECT_EQ(seen, QStringList({QStringLiteral("COMPORT OPEN ERROR : COM9|why"),
                                 QStringLiteral("COMPORT OPEN ERROR : COM3|")}));
}

} // namespace

namespace {

TEST(ConsoleWindow, UploadWindowShowsItsWholeOutcomeAndStaysUpWhileTheUploadRuns)
{
    QWidget parent;
    CUploadWindow window(QStringLiteral("Uploading...."), &parent);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* text = window.findChild<QLabel*>(QStringLiteral("uploadText"));
    ASSERT_NE(text, nullptr);
    for (const char* outcome : {"The uploading FAIL!!! Check Sum ErrorPlease retry to upload....",
                                "The uploading FAIL!!! Writing Error\r\nPlease retry to upload....",
                                "The uploaded program is successfully written."}) {
        SCOPED_TRACE(outcome);
        window.SetText(ShownText(outcome));
        EXPECT_TRUE(Eventually([&] { return text->height() >= text->heightForWidth(text->width()); }))
            << "text " << text->width() << "x" << text->height() << " needs a height of "
            << text->heightForWidth(text->width());
        const QRect inside = text->contentsRect();
        const QRect needed =
            text->fontMetrics().boundingRect(inside, Qt::TextWordWrap | Qt::AlignLeft, text->text());
        EXPECT_LE(needed.width(), inside.width());
        EXPECT_LE(needed.height(), inside.height());
        EXPECT_TRUE(window.rect().contains(text->geometry()));
    }
    EXPECT_EQ(window.Text(), QStringLiteral("The uploaded program is successfully written."));

    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    window.close();
    EXPECT_TRUE(window.isVisible());
}

TEST(ConsoleWindow, AnEmptyProgressRangeShowsAnEmptyBarNotABusyIndicator)
{
    QProgressBar bar;
    QtProgress progress(&bar);
    progress.SetRange(0, 0);
    progress.SetPos(0);
    EXPECT_LT(bar.minimum(), bar.maximum()); // min == max is Qt's endless busy indicator
    EXPECT_EQ(bar.value(), bar.minimum());
    progress.SetRange(0, 200);
    progress.SetPos(50);
    EXPECT_EQ(bar.maximum(), 200);
    EXPECT_EQ(bar.value(), 50);
}

TEST(ConsoleWindow, LampsCommandsAndTargetGroupFollowTheLinkAndTheOneFileChosen)
{
    {
        SCOPED_TRACE("a file of no family closes a link whose target answered");
        WindowRig rig;
        Watcher watcher;
        PressWhenShown(watcher, QStringLiteral("none"), QString()); // OK on the placement question
        rig.ChooseTargetFile("CTR_L4_PCU_2.10.fw", fixture::FwFile("CTR", '0', "x"));
        ASSERT_TRUE(Eventually([&] { return rig.Button("execute")->isEnabled(); }))
            << "EXECUTE enabled: " << rig.Button("execute")->isEnabled()
            << ", device lamp: " << rig.Lamp("deviceLamp").toStdString();
        ASSERT_EQ(rig.Lamp("deviceLamp"), QStringLiteral("cyan"));

        rig.ChooseTargetFile("NOFAMILY_1.00.fw", fixture::FwFile("CTR", '0', "x"));
        ASSERT_EQ(rig.prompt.shown.size(), 1u);
        EXPECT_EQ(rig.prompt.shown[0].text.rfind("The file is not supported", 0), 0u);
        EXPECT_FALSE(rig.device.IsOpen());
        EXPECT_FALSE(rig.Find<QCheckBox>("connect")->isChecked());
        EXPECT_EQ(rig.Lamp("deviceLamp"), QStringLiteral("grey"));
        EXPECT_FALSE(rig.Button("upload")->isEnabled());
        EXPECT_FALSE(rig.Button("execute")->isEnabled());
    }
    {
        SCOPED_TRACE("EXECUTE closes the link: nothing looks connected while its message is up");
        WindowRig rig;
        Watcher watcher;
        PressWhenShown(watcher, QStringLiteral("none"), QString());
        rig.ChooseTargetFile("CTR_L4_PCU_2.10.fw", fixture::FwFile("CTR", '0', "x"));
        ASSERT_TRUE(Eventually([&] { return rig.Button("execute")->isEnabled(); }))
            << "EXECUTE enabled: " << rig.Button("execute")->isEnabled()
            << ", device lamp: " << rig.Lamp("deviceLamp").toStdString();
        std::vector<bool> during;
        rig.prompt.onShow = [&](const std::string&) {
            during = {rig.Button("upload")->isEnabled(), rig.Button("execute")->isEnabled(),
                      rig.Lamp("deviceLamp") == QStringLiteral("cyan")};
        };
        QTest::mouseClick(rig.Button("execute"), Qt::LeftButton);
        EXPECT_EQ(rig.prompt.Texts(), std::vector<std::string>{"Please manually turn off/turn on the ACU power."});
        EXPECT_EQ(during, (std::vector<bool>{false, false, false}));
        EXPECT_FALSE(rig.device.IsOpen());
    }
    {
        SCOPED_TRACE("a cancelled placement question leaves no half of the new file beside the old one");
        WindowRig rig;
        Watcher watcher;
        PressWhenShown(watcher, QStringLiteral("usbPlaceDialog"), QStringLiteral("CANCEL"));
        rig.ChooseTargetFile("ACU_BP_J4_MAIN_1.25.fw", fixture::FwFile("ACU", '0', "x"));
        ASSERT_EQ(rig.Text("targetName"), QStringLiteral("ACU"));
        ASSERT_EQ(rig.Find<QLineEdit>("version")->text(), QStringLiteral("1.25"));

        rig.ChooseTargetFile("CTR_L4_PCU_2.10.fw", fixture::FwFile("CTR", '0', "x"));
        EXPECT_TRUE(watcher.dialogs.count(QStringLiteral("usbPlaceDialog")));
        EXPECT_EQ(rig.window->windowTitle(), QStringLiteral("Skymont 6.80R[FILE]"));
        EXPECT_EQ(rig.Text("targetName"), QString());
        EXPECT_EQ(rig.Find<QLineEdit>("version")->text(), QString());
    }
}

TEST(ConsoleWindow, PortListMarksThePortsPresentAndSaysAtOnceWhenTheChosenOneIsNot)
{
    PinnedPort port(7, QStringLiteral("acu"));
    ASSERT_TRUE(port.Created());
    WindowRig rig;
    auto* com = rig.Find<QComboBox>("comPort");
    EXPECT_EQ(com->itemText(6), QStringLiteral("COM7 \u2014 ") + port.Path());
    port.Unpin();
    com->showPopup(); // the marks are read again as the list opens
    EXPECT_EQ(com->itemText(6), QStringLiteral("COM7"));
    com->hidePopup();

    // Choosing a port with nothing behind it says so, under the commands, right away.
    QString statusWhileConnecting;
    rig.prompt.onShow = [&](const std::string&) { statusWhileConnecting = rig.window->StatusText(); };
    com->setCurrentIndex(18);
    com->setFocus();
    QTest::keyClick(com, Qt::Key_Down); // COM20
    EXPECT_EQ(statusWhileConnecting, QStringLiteral("COM20 is not present on this computer."));
    EXPECT_EQ(rig.window->StatusText(), QStringLiteral("COM20 is not present on this computer."));
    EXPECT_FALSE(rig.Find<QCheckBox>("connect")->isChecked());
}

TEST(ConsoleWindow, MessageBoxesAreWhiteAndATextWithoutIconStartsAtTheLeft)
{
    QWidget parent;
    QtPrompt prompt(&parent, "Skymont 6.80t17");
    bool looked = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        looked = true;
        EXPECT_EQ(box->palette().color(QPalette::Window), QColor(Qt::white));
        QLabel* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(text, nullptr);
        const int margin = box->layout()->contentsMargins().left();
        EXPECT_LE(text->geometry().left(), margin + 8) << "an empty icon column before the text";
        box->accept();
    });
    prompt.Show("The antenna information is empty.  \r\nPlease select a correct firmware file.", "", PromptIcon::None,
                PromptButtons::Ok);
    EXPECT_TRUE(looked);
}

TEST(ConsoleWindow, FileDialogOpensInTheDocumentsFolderFirstAndThenWhereTheLastFileWasChosen)
{
    // A home of the test's own (QStandardPaths finds the documents folder there).
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    const QString documents = home.filePath(QStringLiteral("Documents"));

    WindowRig rig;
    rig.setup.prompt = nullptr; // the window's own file dialog
    rig.Open();
    // Opens the file dialog with TARGET FILE, notes the folder it shows and cancels it.
    auto openedIn = [&] {
        QString folder;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); dialog && folder.isEmpty()) {
                folder = dialog->directory().absolutePath();
                dialog->reject();
            }
        });
        look.start(10);
        QTest::mouseClick(rig.Button("targetFile"), Qt::LeftButton);
        return folder;
    };

    EXPECT_EQ(openedIn(), QDir(home.path()).absolutePath()); // no documents folder: the home folder
    ASSERT_TRUE(QDir().mkpath(documents));
    EXPECT_EQ(openedIn(), QDir(documents).absolutePath());
    EXPECT_NE(openedIn(), QDir(QCoreApplication::applicationDirPath()).absolutePath());

    // The folder of the last file chosen wins, while it is there.
    QTemporaryDir firmware;
    QSettings(QStringLiteral("Uvqwkhdvt Enytarudvspp"), QStringLiteral("Skymont"))
        .setValue(QStringLiteral("FILE_FOLDER"), firmware.path());
    EXPECT_EQ(openedIn(), QDir(firmware.path()).absolutePath());
    firmware.remove();
    EXPECT_EQ(openedIn(), QDir(documents).absolutePath());

    rig.window.reset();
    qputenv("HOME", savedHome);
}

TEST(ConsoleWindow, AWindowOpensBesideTheConsoleWithinTheScreensFreeArea)
{
    // The frame the desktop adds is taken as 16 x 40 pixels.
    const QRect screen(0, 0, 1920, 1040);
    struct Case {
        const char* what;
        QRect area;
        QRect console;
        QSize wanted;
        QRect placed;
    };
    const Case cases[] = {
        {"right of it", screen, {100, 100, 400, 300}, {600, 400}, {508, 100, 600, 400}},
        {"left of it, at the right edge", screen, {1400, 100, 400, 300}, {600, 400}, {776, 100, 600, 400}},
        {"under it, on a narrow screen", {0, 0, 1000, 1000}, {300, 50, 400, 300}, {600, 400}, {300, 358, 600, 400}},
        {"right of it, raised to stay on the screen", screen, {100, 900, 400, 100}, {600, 400}, {508, 600, 600, 400}},
        {"larger than the screen (192 DPI on a small one)", screen, {100, 100, 400, 300}, {3000, 2000}, {0, 0, 1904, 1000}},
        {"a screen that does not start at 0", {1920, 0, 1280, 1024}, {2000, 100, 400, 300}, {600, 400}, {2408, 100, 600, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect placed = PlaceBeside(c.console, c.wanted, c.area);
        EXPECT_EQ(placed, c.placed);
        EXPECT_TRUE(c.area.contains(placed.adjusted(0, 0, 16, 40))) << "outside the free area";
    }

    // The history window of the console, offscreen: inside the screen's free area.
    WindowRig rig;
    QTest::mouseClick(rig.Button("history"), Qt::LeftButton);
    auto* history = rig.window->findChild<CHistoryWindow*>();
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(history));
    const QRect area = rig.window->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(history->frameGeometry()))
        << "history at " << history->frameGeometry().x() << "," << history->frameGeometry().y() << " "
        << history->frameGeometry().width() << "x" << history->frameGeometry().height();
}

// With the console in the screen's bottom-right corner, a message box opens beside it (Qt would
// centre it over the console), and the upload window, grown by a long text, stays inside the screen.
TEST(ConsoleWindow, BoxesOpenBesideTheConsoleAndStayInsideTheScreenAsTheyGrow)
{
    WindowRig rig;
    const QRect area = rig.window->screen()->availableGeometry();
    rig.window->move(area.right() + 1 - rig.window->frameGeometry().width(),
                     area.bottom() + 1 - rig.window->frameGeometry().height());
    QTest::qWait(20);
    const QRect console = rig.window->frameGeometry();
    auto text = [](const QRect& r) {
        return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
               std::to_string(r.y());
    };

    QRect box;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(Eventually([&] { return QApplication::activeModalWidget() != nullptr; }));
        QWidget* shown = QApplication::activeModalWidget();
        box = shown->frameGeometry();
        qobject_cast<QDialog*>(shown)->reject();
    });
    QtPrompt prompt(rig.window.get(), "Skymont");
    prompt.ShowWithDetail("COMPORT OPEN ERROR : COM8", "COM8 is present, but this user may not open it.", "",
                          PromptIcon::None, PromptButtons::Ok);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_TRUE(area.contains(box)) << text(box) << " outside " << text(area);
    EXPECT_FALSE(box.intersects(console)) << text(box) << " over the console at " << text(console);

    rig.window->CreateUploadWindow("Uploading....");
    auto* upload = rig.window->findChild<CUploadWindow*>();
    ASSERT_NE(upload, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(upload));
    EXPECT_FALSE(upload->frameGeometry().intersects(console)) << text(upload->frameGeometry());
    QStringList lines;
    for (int i = 0; i < 24; ++i)
        lines << QStringLiteral("line %1 of an outcome far longer than any the upload window shows").arg(i);
    rig.window->SetUploadText(lines.join(QLatin1String("\r\n")).toStdString());
    QTest::qWait(20);
    EXPECT_GT(upload->height(), area.height() / 2) << "the text did not make the window taller";
    EXPECT_TRUE(area.contains(upload->frameGeometry())) << text(upload->frameGeometry()) << " outside " << text(area);
    rig.window->DestroyUploadWindow();
}

// Run again by ctest with QT_SCALE_FACTOR 1.5 and 2 (tests/gui/CMakeLists.txt).
TEST(ConsoleWindow, EveryTextFitsInsideItsControlAtThisScale)
{
    PinnedPort port(3, QStringLiteral("ttyUSB0")); // a port present, with its description in the list
    WindowRig rig;
    rig.prompt.files.push_back(fixture::WriteScratchFile("CTR_L4_PCU_2.10.fw", fixture::FwFile("CTR", '0', "x")));
    Watcher watcher;
    QStringList dialogs; // what did not fit in the dialogs, seen while they ran
    watcher.onDialog = [&](CModalDialogWidget& d) {
        dialogs << TextsThatDoNotFit(d);
        if (d.objectName() == QStringLiteral("usbPlaceDialog"))
            for (auto* b : d.findChildren<QPushButton*>())
                if (Visible(b) == QStringLiteral("OK"))
                    QTest::mouseClick(b, Qt::LeftButton);
    };
    QTest::mouseClick(rig.Button("targetFile"), Qt::LeftButton);
    ASSERT_TRUE(Eventually([&] { return rig.Button("upload")->isEnabled(); })) << "UPLOAD never enabled";
    rig.Find<QComboBox>("comPort")->setCurrentIndex(2);
    QTest::qWait(50);

    const QStringList misfits = TextsThatDoNotFit(*rig.window);
    EXPECT_TRUE(misfits.isEmpty()) << misfits.join(QLatin1Char('\n')).toStdString();
    dialogs.removeDuplicates();
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(QLatin1Char('\n')).toStdString();
    // The whole console on the screen.
    const QRect area = rig.window->screen()->availableGeometry();
    EXPECT_LE(rig.window->frameGeometry().width(), area.width());
    EXPECT_LE(rig.window->frameGeometry().height(), area.height());

    // The upload history: its texts, inside the screen, and beside the console where the screen
    // has room for it there (the console moved to the screen's left edge, as an engineer might).
    rig.window->move(area.topLeft());
    QTest::mouseClick(rig.Button("history"), Qt::LeftButton);
    auto* history = rig.window->findChild<CHistoryWindow*>();
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(history));
    const QStringList historyMisfits = TextsThatDoNotFit(*history);
    EXPECT_TRUE(historyMisfits.isEmpty()) << historyMisfits.join(QLatin1Char('\n')).toStdString();
    const QRect console = rig.window->frameGeometry();
    const QRect placed = history->frameGeometry();
    EXPECT_TRUE(area.contains(placed));
    if (area.right() - console.right() >= placed.width() || area.bottom() - console.bottom() >= placed.height()) {
        auto text = [](const QRect& r) {
            return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
                   std::to_string(r.y());
        };
        EXPECT_FALSE(placed.intersects(console))
            << "history " << text(placed) << ", console " << text(console) << ", screen " << text(area);
    }
}

TEST(ConsoleWindow, FileDialogOpensWideEnoughForItsColumns)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("CTR_L4_PCU_2.10.fw")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4000, 'x'));
    file.close();
    QFileDialog dialog;
    SetUpOpenDialog(dialog, kFilter);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setDirectory(dir.path());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(Eventually([&] { return tree->model()->rowCount(tree->rootIndex()) == 1; }))
        << "files listed: " << tree->model()->rowCount(tree->rootIndex());
    QHeaderView* header = tree->header();
    const QStringList names = {"Name", "Size", "Type", "Date"};
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        SCOPED_TRACE(column < names.size() ? names[column].toStdString() : std::to_string(column));
        // Neither the column's title nor the file's entry in it is cut, and the column is in view.
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
        EXPECT_GE(header->sectionSize(column), static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(column));
        EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), tree->viewport()->width());
    }
}

} // namespace

namespace {

// Chooses the L4 sample file, OK on the placement question, and waits until UPLOAD is enabled
// (a fatal failure otherwise: callers wrap it in ASSERT_NO_FATAL_FAILURE).
void ChooseL4FileAndConnect(WindowRig& rig, Watcher& watcher, const std::string& name = "CTR_L4_PCU_2.10.fw")
{
    PressWhenShown(watcher, QStringLiteral("none"), QString()); // OK on the placement question
    rig.ChooseTargetFile(name, fixture::FwFile("CTR", '0', std::string(700, 'u')));
    ASSERT_TRUE(Eventually([&] { return rig.Button("upload")->isEnabled(); }))
        << "UPLOAD enabled: " << rig.Button("upload")->isEnabled()
        << ", device lamp: " << rig.Lamp("deviceLamp").toStdString();
}

TEST(ConsoleWindow, UploadConfirmationNamesWhatGoesWhereAndTheUploadWindowSaysHowFarItIs)
{
    WindowRig rig;
    Watcher watcher;
    ASSERT_NO_FATAL_FAILURE(ChooseL4FileAndConnect(rig, watcher));
    rig.SlowBlocks(); // the watcher looks at the upload window between blocks
    QTest::mouseClick(rig.Button("upload"), Qt::LeftButton);

    ASSERT_EQ(rig.prompt.shown.size(), 1u);
    EXPECT_EQ(rig.prompt.shown[0].text,
              "This process will perform Uploading....\r\nAre you sure the program upgrading?");
    EXPECT_EQ(rig.prompt.shown[0].detail,
              "File: CTR_L4_PCU_2.10.fw\nVersion: 2.10\nTarget: Antenna PCU on the PC Port\nCOM port: COM1");
    EXPECT_EQ(rig.Lamp("resultLamp"), QStringLiteral("cyan"));
    // Under the bar, once the blocks go out: percent, elapsed time and the estimate (the steps
    // before them name themselves).
    QStringList notes;
    for (const QString& note : watcher.uploadNotes)
        if (!note.endsWith(QChar(0x2026)))
            notes << note;
    ASSERT_FALSE(notes.isEmpty());
    for (const QString& note : notes)
        EXPECT_TRUE(note.contains(QStringLiteral(" %, ")) && note.contains(QStringLiteral(" elapsed")))
            << note.toStdString();
    EXPECT_TRUE(notes.front().contains(QStringLiteral(" left"))) << notes.front().toStdString();

    // The window's own message box shows the detail as its informative text, under the text kept as it is.
    QtPrompt prompt(nullptr, "Skymont");
    prompt.SetDetail([](const std::string&) { return std::string(); });
    QString seen;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = box->text() + "|" + box->informativeText();
            box->accept();
        }
    });
    look.start(5);
    prompt.ShowWithDetail("Are you sure?\r\n", "File: <a>.fw\r\nCOM port: COM1", "Caution", PromptIcon::Warning,
                          PromptButtons::OkCancel);
    EXPECT_EQ(seen, QStringLiteral("Are you sure?\n|File: <a>.fw\nCOM port: COM1"));
}

// What the upload window painted, in order: its bar ("bar min-max value") and the line under it
// ("note <text>"). What was painted last is what the engineer is left looking at.
class UploadPaints : public QObject {
public:
    UploadPaints() { QApplication::instance()->installEventFilter(this); }
    ~UploadPaints() override { QApplication::instance()->removeEventFilter(this); }
    UploadPaints(const UploadPaints&) = delete;
    UploadPaints& operator=(const UploadPaints&) = delete;

    QStringList painted;

    QString Last(const QString& kind) const
    {
        for (qsizetype i = painted.size() - 1; i >= 0; --i)
            if (painted[i].startsWith(kind + QLatin1Char(' ')))
                return painted[i];
        return {};
    }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        if (auto* bar = qobject_cast<QProgressBar*>(object); bar && bar->objectName() == QStringLiteral("uploadProgress"))
            painted << QStringLiteral("bar %1-%2 %3").arg(bar->minimum()).arg(bar->maximum()).arg(bar->value());
        else if (auto* note = qobject_cast<QLabel*>(object); note && note->objectName() == QStringLiteral("uploadNote"))
            painted << QStringLiteral("note ") + note->text();
        return false;
    }
};

TEST(ConsoleWindow, UploadWindowPaintsTheStepFirstAndLastWhereTheUploadEndedWithItsTime)
{
    struct Case {
        const char* name;
        bool refuseBlock1; // the device refuses block 1 every time
        QString lastBar;
        QString lastNote; // how it starts
    };
    // 700 bytes: 4 blocks. Block 1 refused: the transfer ends at its tenth failure, the bar at 1 of 4.
    const Case cases[] = {
        {"written", false, QStringLiteral("bar 0-4 4"), QStringLiteral("note 100 %, written in 0:")},
        {"refused", true, QStringLiteral("bar 0-4 1"), QStringLiteral("note 25 %, failed after 0:")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRig rig;
        Watcher watcher;
        ASSERT_NO_FATAL_FAILURE(ChooseL4FileAndConnect(rig, watcher));
        rig.device.OnWrite([&rig, &c](FakeDevice& d, const std::vector<uint8_t>& w) {
            if (w.size() == 260) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (c.refuseBlock1 && (w[1] << 8 | w[2]) == 1) {
                    d.Reply(0xE1);
                    return;
                }
            }
            rig.acu.Handle(d, w);
        });
        UploadPaints paints;
        QTest::mouseClick(rig.Button("upload"), Qt::LeftButton);

        EXPECT_EQ(rig.Lamp("resultLamp"), c.refuseBlock1 ? QStringLiteral("red") : QStringLiteral("cyan"));
        const QString all = paints.painted.join(QStringLiteral(" | "));
        // First a busy bar with the step under it, before the bar has a range.
        const qsizetype ranged = paints.painted.indexOf(QRegularExpression(QStringLiteral("bar 0-4 .*")));
        const qsizetype busy = paints.painted.indexOf(QRegularExpression(QStringLiteral("bar 0-0 .*")));
        const qsizetype step = paints.painted.indexOf(QStringLiteral("note Finding the bootloader") + QChar(0x2026));
        ASSERT_GE(ranged, 0) << all.toStdString();
        EXPECT_TRUE(busy >= 0 && busy < ranged) << all.toStdString();
        EXPECT_TRUE(step >= 0 && step < ranged) << all.toStdString();
        // Last, the bar where the upload ended and the line with the outcome's time, no estimate.
        EXPECT_EQ(paints.Last(QStringLiteral("bar")), c.lastBar) << all.toStdString();
        const QString lastNote = paints.Last(QStringLiteral("note"));
        EXPECT_TRUE(lastNote.startsWith(c.lastNote)) << lastNote.toStdString();
        EXPECT_FALSE(lastNote.contains(QStringLiteral(" left"))) << lastNote.toStdString();
    }
}

TEST(ConsoleWindow, ProgressBarIsSetOnlyAtANewPercentAtMostOnceASecondAndRepaintsWithTheWindow)
{
    QWidget window;
    auto* bar = new QProgressBar(&window);
    auto* note = new QLabel(&window);
    bar->setTextVisible(false);
    bar->setGeometry(0, 0, 600, 20);
    window.resize(620, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();

    struct Counter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            paints += e->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    bar->installEventFilter(&counter);
    int sets = 0;
    QObject::connect(bar, &QProgressBar::valueChanged, [&sets](int) { ++sets; });

    QtProgress progress;
    progress.Attach(bar, note);
    progress.SetRange(0, 1000);
    QElapsedTimer loop;
    loop.start();
    for (int position = 1; position < 1000; ++position)
        progress.SetPos(position); // a transfer of 1000 blocks, nothing dispatched between them
    progress.SetNote("100 %, 0:50 elapsed"); // shown with the position it was computed for
    EXPECT_NE(note->text(), QStringLiteral("100 %, 0:50 elapsed"));
    progress.SetPos(1000);
    const qint64 loopMs = loop.elapsed();

    // Once at the start and at each new tenth; between them at most once per step time.
    EXPECT_GE(sets, 11);
    EXPECT_LE(sets, 11 + loopMs / QtProgress::kStepEveryMs + 1) << "the loop took " << loopMs << " ms";
    EXPECT_EQ(counter.paints, 0);   // no painting inside the transfer's loop
    EXPECT_EQ(bar->value(), 1000);
    EXPECT_EQ(note->text(), QStringLiteral("100 %, 0:50 elapsed"));
    // The window paints it once the loop lets it.
    EXPECT_TRUE(Eventually([&] { return counter.paints > 0; })) << "paints: " << counter.paints;
    progress.SetPos(0);              // the transfer's end: the bar empties
    EXPECT_EQ(bar->value(), 0);
}

TEST(ConsoleWindow, HistoryListsTheUploadsNewestFirstAndKeepsTheLastOutcome)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.jsonl"));
    {
        UploadRecord old;
        old.timeUtc = "2025-03-01T09:00:00Z";
        old.file = "/fw/ACU_BP_J4_MAIN_1.25.fw";
        old.target = "ACU";
        old.targetPort = "PC";
        old.imageKind = "FW/A";
        old.comPort = 3;
        old.outcome = "The uploading FAIL!!! Writing Error\r\nPlease retry to upload....";
        old.durationMs = 14'250;
        HistoryFile file(path.toStdString());
        ASSERT_FALSE(file.Append(old));
    }
    // The list shows the computer's local time with its zone, UTC in the tooltip.
    const QByteArray zoneBefore = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    WindowRig rig(path);
    Watcher watcher;
    EXPECT_EQ(Visible(rig.Button("history")), QStringLiteral("HISTORY"));
    QTest::mouseClick(rig.Button("history"), Qt::LeftButton);
    auto* view = rig.window->findChild<CHistoryWindow*>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    ASSERT_TRUE(Eventually([&] { return !view->Loading(); }));
    QTreeWidget* list = view->List();
    QStringList headers;
    for (int c = 0; c < list->columnCount(); ++c)
        headers << list->headerItem()->text(c);
    EXPECT_EQ(headers, (QStringList{"Time", "File", "Target", "Port", "Outcome", "Duration"}));
    ASSERT_EQ(list->topLevelItemCount(), 1);
    QStringList row;
    for (int c = 0; c < list->columnCount(); ++c)
        row << list->topLevelItem(0)->text(c);
    EXPECT_EQ(row, (QStringList{"2025-03-01 10:00:00 CET", "ACU_BP_J4_MAIN_1.25.fw", "ACU, PC Port", "COM3",
                                "The uploading FAIL!!! Writing Error Please retry to upload....", "14.3 s"}));
    EXPECT_EQ(list->topLevelItem(0)->toolTip(0), QStringLiteral("2025-03-01 09:00:00 UTC"));
    if (zoneBefore.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zoneBefore);
    tzset();
    EXPECT_EQ(list->topLevelItem(0)->toolTip(1), QStringLiteral("/fw/ACU_BP_J4_MAIN_1.25.fw"));
    EXPECT_FALSE(view->Note()->isVisible());

    // An upload while the view is open comes on top as soon as it has ended.
    ASSERT_NO_FATAL_FAILURE(ChooseL4FileAndConnect(rig, watcher));
    QTest::mouseClick(rig.Button("upload"), Qt::LeftButton);
    ASSERT_EQ(rig.Lamp("resultLamp"), QStringLiteral("cyan"));
    ASSERT_TRUE(Eventually([&] { return !view->Loading(); }));
    ASSERT_EQ(list->topLevelItemCount(), 2);
    QTreeWidgetItem* top = list->topLevelItem(0);
    EXPECT_EQ(top->text(1), QStringLiteral("CTR_L4_PCU_2.10.fw"));
    EXPECT_EQ(top->text(2), QStringLiteral("Antenna PCU, PC Port"));
    EXPECT_EQ(top->text(3), QStringLiteral("COM1"));
    EXPECT_EQ(top->text(4), QStringLiteral("The uploaded program is successfully written."));
    EXPECT_TRUE(top->data(4, Qt::UserRole).toBool());
    EXPECT_FALSE(list->topLevelItem(1)->data(4, Qt::UserRole).toBool());

    // The status line moves on with the next command; the history keeps the outcome.
    QTest::mouseClick(rig.Button("targetFile"), Qt::LeftButton); // the file dialog is cancelled
    EXPECT_EQ(rig.window->StatusText(), QString());
    view->close();
    QTest::mouseClick(rig.Button("history"), Qt::LeftButton);
    EXPECT_TRUE(view->isVisible());
    ASSERT_TRUE(Eventually([&] { return !view->Loading(); }));
    EXPECT_EQ(list->topLevelItem(0)->text(4), QStringLiteral("The uploaded program is successfully written."));
}

// Every column but the outcome (which takes the room left and says all in its tooltip) shows its
// whole text with a character's width to spare, whatever the scale (ctest runs this at 1.5 and 2
// too): a zone named by its offset, the longest there is, and names of every length.
TEST(ConsoleWindow, HistoryColumnsFitTheirText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.jsonl"));
    {
        HistoryFile file(path.toStdString());
        const char* const names[] = {"/fw/A.fw", "/fw/ACU_BP_J4_MAIN_1.25.fw",
                                     "/Service visit/WWWWWWWWWWWWWWWWWWWW_MAIN_12.345.fwx"};
        int second = 0;
        for (const char* name : names) {
            UploadRecord r;
            r.timeUtc = "2026-12-13T21:38:0" + std::to_string(second++) + "Z";
            r.file = name;
            r.target = "Antenna STAB";
            r.targetPort = "DN";
            r.imageKind = "FW/X";
            r.comPort = 20;
            r.outcome = "The uploaded program is successfully written.";
            r.success = true;
            r.durationMs = 1'234'567;
            ASSERT_FALSE(file.Append(r));
        }
    }
    const QByteArray zoneBefore = qgetenv("TZ");
    qputenv("TZ", "<+0530>-5:30"); // no short name: the zone is its offset, "UTC+05:30"
    tzset();
    QWidget parent;
    CHistoryWindow view(path, &parent);
    view.show();
    const bool loaded = Eventually([&] { return !view.Loading(); });
    if (zoneBefore.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zoneBefore);
    tzset();
    ASSERT_TRUE(loaded);
    QTreeWidget* list = view.List();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("2026-12-14 03:08:02 UTC+05:30"));
    const QFontMetrics metrics = list->fontMetrics();
    const int spare = metrics.horizontalAdvance(QLatin1Char('x'));
    const int outcome = 4;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        for (int column = 0; column < list->columnCount(); ++column) {
            if (column == outcome)
                continue;
            const QString text = list->topLevelItem(row)->text(column);
            SCOPED_TRACE(text.toStdString());
            EXPECT_GE(list->columnWidth(column), metrics.horizontalAdvance(text) + spare);
            EXPECT_GE(list->columnWidth(column), list->header()->sectionSizeHint(column));
        }
    }
}

TEST(ConsoleWindow, HistorySaysWhenThereIsNothingToList)
{
    QTemporaryDir dir;
    struct Case {
        QString path;
        QString content; // written when not empty
        QString startsWith;
        int rows;
    };
    const Case cases[] = {
        {QString(), QString(), QStringLiteral("No upload history is kept"), 0},
        {dir.filePath(QStringLiteral("none.jsonl")), QString(), QStringLiteral("No uploads recorded yet"), 0},
        {dir.filePath(QStringLiteral("bad.jsonl")), QStringLiteral("garbage\n{\"time\":\"2025-01-01T00:00:00Z\"}\n"),
         QStringLiteral("1 line(s) of"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        if (!c.content.isEmpty()) {
            QFile file(c.path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content.toUtf8());
        }
        QWidget parent;
        CHistoryWindow view(c.path, &parent);
        view.show();
        ASSERT_TRUE(Eventually([&] { return !view.Loading(); }));
        EXPECT_TRUE(view.Note()->isVisible());
        EXPECT_TRUE(view.Note()->text().startsWith(c.startsWith)) << view.Note()->text().toStdString();
        EXPECT_EQ(view.List()->topLevelItemCount(), c.rows);
        // Nothing read, nothing to save.
        EXPECT_EQ(view.findChild<QPushButton*>(QStringLiteral("saveReport"))->isEnabled(), c.rows > 0);
        EXPECT_EQ(view.findChild<QPushButton*>(QStringLiteral("exportCsv"))->isEnabled(), c.rows > 0);
    }
}

// The rows of a saved report, as a strict XML parser reads the page: each upload row's history
// line and file name. A page that is not well-formed fails the test.
struct ReportRows {
    std::vector<int> lines;
    QStringList names;
};
ReportRows ReadReport(const QString& path)
{
    ReportRows rows;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringList classes = xml.attributes().value(QStringLiteral("class")).toString().split(QLatin1Char(' '));
        if (xml.name() == QLatin1String("tr") && classes.contains(QStringLiteral("upload")))
            rows.lines.push_back(xml.attributes().value(QStringLiteral("data-line")).toInt());
        else if (xml.name() == QLatin1String("span") && classes.contains(QStringLiteral("name")))
            rows.names << xml.readElementText();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line " << xml.lineNumber();
    return rows;
}

TEST(ConsoleWindow, HistorySavesAReportOfTheSelectedRowsAndExportsAllWhenNoneIsSelected)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.jsonl"));
    {
        HistoryFile file(path.toStdString());
        const char* const names[] = {"/fw/CTR_L4_PCU_2.10.fw", "/fw/<b>A&B \"odd\", 'one'.fw", "/fw/ACU_BP_J4_MAIN_1.25.fw"};
        for (int i = 0; i < 3; ++i) {
            UploadRecord r;
            r.timeUtc = "2025-03-0" + std::to_string(i + 1) + "T12:00:00Z";
            r.file = names[i];
            r.family = "L4";
            r.target = "Antenna PCU";
            r.targetPort = "PC";
            r.imageKind = "FW/A";
            r.comPort = 3;
            r.outcome = "The uploaded program is successfully written.";
            r.success = i != 1;
            ASSERT_FALSE(file.Append(r));
        }
    }
    WindowRig rig(path);
    QTest::mouseClick(rig.Button("history"), Qt::LeftButton);
    auto* view = rig.window->findChild<CHistoryWindow*>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Eventually([&] { return !view->Loading(); }));
    QTreeWidget* list = view->List();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    auto* save = view->findChild<QPushButton*>(QStringLiteral("saveReport"));
    auto* exportCsv = view->findChild<QPushButton*>(QStringLiteral("exportCsv"));
    ASSERT_TRUE(save && exportCsv);
    EXPECT_EQ(save->text(), QStringLiteral("&Save report…"));
    EXPECT_EQ(save->shortcut(), QKeySequence(Qt::ALT | Qt::Key_S));
    EXPECT_EQ(exportCsv->text(), QStringLiteral("&Export…"));
    EXPECT_EQ(exportCsv->shortcut(), QKeySequence(Qt::ALT | Qt::Key_E));

    // The newest and the oldest row chosen (Ctrl+click): the report holds those two, oldest first.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualItemRect(list->topLevelItem(2)).center());
    ASSERT_EQ(list->selectedItems().size(), 2);
    const QString report = dir.filePath(QStringLiteral("visit.html"));
    rig.prompt.saveFiles = {report.toStdString()};
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_EQ(rig.prompt.saveDialogs.size(), 1u);
    EXPECT_EQ(rig.prompt.saveDialogs[0].second, "skymont-report-2025-03-03.html");
    EXPECT_NE(rig.prompt.saveDialogs[0].first.find("*.html"), std::string::npos);
    const ReportRows chosen = ReadReport(report);
    EXPECT_EQ(chosen.lines, (std::vector<int>{1, 3}));
    EXPECT_EQ(chosen.names, (QStringList{"CTR_L4_PCU_2.10.fw", "ACU_BP_J4_MAIN_1.25.fw"}));
    EXPECT_TRUE(view->Note()->text().startsWith(QStringLiteral("Report of 2 upload(s) saved as"))) << view->Note()->text().toStdString();

    // None chosen: every row listed, the odd name among them as it was written.
    list->clearSelection();
    rig.prompt.saveFiles = {report.toStdString()};
    QTest::mouseClick(save, Qt::LeftButton);
    const ReportRows all = ReadReport(report);
    EXPECT_EQ(all.lines, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(all.names.value(1), QStringLiteral("<b>A&B \"odd\", 'one'.fw"));
    const QString table = dir.filePath(QStringLiteral("visit.csv"));
    rig.prompt.saveFiles = {table.toStdString()};
    QTest::mouseClick(exportCsv, Qt::LeftButton);
    EXPECT_NE(rig.prompt.saveDialogs.back().first.find("*.csv"), std::string::npos);
    QFile csv(table);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    EXPECT_EQ(bytes.count("\r\n"), 4); // the header and three uploads
    EXPECT_TRUE(bytes.contains("\"/fw/<b>A&B \"\"odd\"\", 'one'.fw\""));

    // Cancelled: nothing written, nothing said. A folder chosen: refused with its path and why.
    const size_t boxes = rig.prompt.shown.size();
    rig.prompt.saveFiles = {std::nullopt, dir.path().toStdString()};
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(rig.prompt.shown.size(), boxes);
    QTest::mouseClick(exportCsv, Qt::LeftButton);
    ASSERT_EQ(rig.prompt.shown.size(), boxes + 1);
    EXPECT_EQ(rig.prompt.shown.back().text,
              "The export cannot be written to " + dir.path().toStdString() + ": it is a folder, not a file.");
    EXPECT_EQ(rig.prompt.shown.back().icon, PromptIcon::Stop);
}

#ifndef _WIN32
// A named pipe where the history should be is refused at once; the window never waits on it.
TEST(ConsoleWindow, HistoryInANamedPipeIsRefusedWithoutHoldingTheWindowUp)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.jsonl"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QWidget parent;
    const auto start = std::chrono::steady_clock::now();
    CHistoryWindow view(path, &parent);
    view.show();
    ASSERT_TRUE(Eventually([&] { return !view.Loading(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(view.List()->topLevelItemCount(), 0);
    EXPECT_EQ(view.Note()->text(),
              QStringLiteral("The upload history %1 cannot be read: it is not a regular file (a folder, a named pipe "
                             "or a device is never read)").arg(path));
}
#endif

// The system's save dialog offers the suggested name in the folder saved to last time.
TEST(ConsoleWindow, SaveDialogOffersTheNameInTheFolderOfTheLastReport)
{
    WindowRig rig;
    QTemporaryDir first;
    QtPrompt prompt(rig.window.get(), "Skymont");
    QStringList opened;
    QStringList offered;
    QString typesShown;
    QString choose;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        // Each type once with its patterns, not the name's own patterns and the list again.
        if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")); types && types->count())
            typesShown = types->itemText(0);
        opened << QFileInfo(dialog->directory().absolutePath()).canonicalFilePath();
        offered << QFileInfo(dialog->selectedFiles().value(0)).fileName();
        if (choose.isEmpty()) {
            dialog->reject();
        } else {
            dialog->selectFile(choose);
            QMetaObject::invokeMethod(dialog, "accept"); // the Save button
        }
    });
    look.start(5);
    choose = QDir(first.path()).filePath(QStringLiteral("visit.html"));
    const std::optional<std::string> saved =
        prompt.ChooseSaveFile("Report (*.html)|*.html;*.htm|All files (*)|*||", "skymont-report-2025-03-03.html");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(typesShown, QStringLiteral("Report (*.html)"));
    EXPECT_EQ(QFileInfo(QString::fromStdString(*saved)).fileName(), QStringLiteral("visit.html"));
    choose.clear();
    EXPECT_FALSE(prompt.ChooseSaveFile("Report (*.html)|*.html||", "skymont-report-2025-03-04.html").has_value());
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(offered.value(0), QStringLiteral("skymont-report-2025-03-03.html"));
    EXPECT_EQ(offered.value(1), QStringLiteral("skymont-report-2025-03-04.html"));
    EXPECT_EQ(opened[1], QFileInfo(first.path()).canonicalFilePath());
    EXPECT_EQ(QSettings(QStringLiteral("Uvqwkhdvt Enytarudvspp"), QStringLiteral("Skymont"))
                  .value(QStringLiteral("REPORT_FOLDER"))
                  .toString(),
              QFileInfo(first.path()).absoluteFilePath());
}

TEST(ConsoleWindow, ComPortAndFileFolderAreRememberedBesideTheAntennaType)
{
    WindowRig rig;
    auto* com = rig.Find<QComboBox>("comPort");
    com->setCurrentIndex(3);
    com->setFocus();
    QTest::keyClick(com, Qt::Key_Down); // the user chooses COM5
    rig.window->close();
    ASSERT_TRUE(rig.window->Finished());
    EXPECT_EQ(rig.StoredAntType().toULongLong(), 0xFFFFFFFFull); // as before: only ever written
    const size_t opens = rig.device.opens.size();

    rig.Open();
    EXPECT_EQ(PortOf(rig.Find<QComboBox>("comPort")->currentText()), QStringLiteral("COM5"));
    EXPECT_FALSE(rig.Find<QCheckBox>("connect")->isChecked()); // shown, not connected
    EXPECT_EQ(rig.device.opens.size(), opens);
    {
        QSettings settings(QStringLiteral("Uvqwkhdvt Enytarudvspp"), QStringLiteral("Skymont"));
        EXPECT_EQ(settings.value(QStringLiteral("COM_PORT")).toInt(), 5);
        settings.setValue(QStringLiteral("COM_PORT"), 44); // no port: the start stays at COM1
    }
    rig.Open();
    EXPECT_EQ(PortOf(rig.Find<QComboBox>("comPort")->currentText()), QStringLiteral("COM1"));

    // The file dialog opens where the last file was chosen.
    QTemporaryDir first;
    QFile file(first.filePath(QStringLiteral("CTR_L4_PCU_2.10.fw")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QtPrompt prompt(rig.window.get(), "Skymont");
    QStringList opened;
    QTimer look;
    bool choose = true;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        opened << QFileInfo(dialog->directory().absolutePath()).canonicalFilePath();
        if (choose) {
            dialog->selectFile(file.fileName());
            QMetaObject::invokeMethod(dialog, "accept"); // the Open button
        } else {
            dialog->reject();
        }
    });
    look.start(5);
    const std::optional<std::string> chosen = prompt.ChooseFile(kFilter);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(QFileInfo(QString::fromStdString(*chosen)).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
    choose = false;
    EXPECT_FALSE(prompt.ChooseFile(kFilter).has_value());
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1], QFileInfo(first.path()).canonicalFilePath());
    EXPECT_EQ(QSettings(QStringLiteral("Uvqwkhdvt Enytarudvspp"), QStringLiteral("Skymont"))
                  .value(QStringLiteral("ANT_TYPE"))
                  .toULongLong(),
              0xFFFFFFFFull);
}

TEST(ConsoleWindow, ALongFileNameIsElidedInTheMiddleAndTheWindowStaysOnTheScreen)
{
    WindowRig rig;
    rig.window->SetUploadFile("CTR_L4_PCU_" + std::string(60, 'x') + "_2.10.fw");
    rig.window->layout()->activate();
    const int width = rig.window->width();
    const QString name = QStringLiteral("CTR_L4_PCU_") + QString(300, QLatin1Char('x')) + QStringLiteral("_2.10.fw");
    rig.window->SetUploadFile(name.toStdString());
    rig.window->layout()->activate();
    QApplication::processEvents();

    auto* label = rig.window->findChild<CElidedLabel*>(QStringLiteral("uploadFile"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), name);
    EXPECT_EQ(label->toolTip(), name);
    const QString shown = label->ShownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("CTR_L4_PCU_"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("_2.10.fw"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    EXPECT_EQ(rig.window->width(), width); // no wider than for a name a fifth as long
    EXPECT_LE(rig.window->frameGeometry().width(), rig.window->screen()->availableGeometry().width());
}

TEST(ConsoleWindow, FileDialogFitsTheScreenAtAnySize)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (int points : {9, 20, 48}) {
        SCOPED_TRACE(points);
        QWidget parent;
        QFont font = parent.font();
        font.setPointSize(points); // as a large scale factor makes the text
        parent.setFont(font);
        QFileDialog dialog(&parent);
        SetUpOpenDialog(dialog, kFilter);
        EXPECT_LE(dialog.width(), screen.width());
        EXPECT_LE(dialog.height(), screen.height());
        // Where the screen has the room, wide enough for its columns as before.
        const int wish = dialog.fontMetrics().horizontalAdvance(QLatin1Char('x')) * 120;
        EXPECT_GE(dialog.width(), std::min(wish, screen.width() - 32));
    }
}

// A USB adapter pulled out is named: under a failed upload's outcome (which stays first), and in
// the status line when it goes while the console is idle, which also closes the link and unticks
// CONNECT, so that ticking CONNECT reconnects once the adapter is back.
TEST(ConsoleWindow, APulledAdapterIsNamedAfterTheOutcomeAndWhileIdle)
{
    const QString duringUpload = QStringLiteral("COM1 is gone: the line was dropped during the upload.");
    const QString whileIdle =
        QStringLiteral("COM1 is gone: the adapter was removed or its line dropped. Tick CONNECT when it is back.");
    {
        SCOPED_TRACE("while idle");
        auto port = std::make_unique<PinnedPort>(1, QStringLiteral("ttyUSB0"));
        WindowRig rig;
        rig.ChooseTargetFile("ACU_BP_J4_MAIN_1.25.fw", fixture::FwFile("ACU", '0', std::string(600, '\x11')));
        rig.Find<QCheckBox>("connect")->click();
        ASSERT_TRUE(Eventually([&] { return rig.Button("execute")->isEnabled(); }))
            << "EXECUTE enabled: " << rig.Button("execute")->isEnabled()
            << ", device lamp: " << rig.Lamp("deviceLamp").toStdString();

        rig.device.OnWrite([](FakeDevice&, const std::vector<uint8_t>&) {}); // the adapter is gone
        port->Unpin();
        EXPECT_TRUE(Eventually([&] { return rig.Text("status") == whileIdle; })) << rig.Text("status").toStdString();
        EXPECT_FALSE(rig.Find<QCheckBox>("connect")->isChecked());
        EXPECT_FALSE(rig.device.IsOpen());
        EXPECT_EQ(rig.Lamp("deviceLamp"), QStringLiteral("grey"));
        EXPECT_TRUE(rig.prompt.shown.empty());

        // CONNECT ticked again before it is back: the box says why under its own text.
        const std::set<std::string> present = rig.device.presentPorts;
        rig.device.presentPorts.clear(); // the device cannot be opened either
        rig.Find<QCheckBox>("connect")->click();
        ASSERT_TRUE(Eventually([&] { return !rig.prompt.shown.empty(); })) << rig.Text("status").toStdString();
        ASSERT_EQ(rig.prompt.shown.size(), 1u);
        EXPECT_EQ(rig.prompt.shown[0].text, "COMPORT OPEN ERROR : COM1");
        EXPECT_EQ(rig.prompt.shown[0].detail, "COM1 cannot be opened: No such file or directory");
        EXPECT_FALSE(rig.Find<QCheckBox>("connect")->isChecked());
        EXPECT_EQ(rig.Text("status"), QStringLiteral("COM1 cannot be opened: No such file or directory"));
        rig.device.presentPorts = present;

        // Back again: CONNECT reconnects.
        port = std::make_unique<PinnedPort>(1, QStringLiteral("ttyUSB1"));
        rig.acu.Attach(rig.device);
        rig.Find<QCheckBox>("connect")->click();
        ASSERT_TRUE(Eventually([&] { return rig.Button("upload")->isEnabled(); }))
            << "UPLOAD enabled: " << rig.Button("upload")->isEnabled()
            << ", device lamp: " << rig.Lamp("deviceLamp").toStdString();
        EXPECT_EQ(rig.Lamp("deviceLamp"), QStringLiteral("cyan"));
    }
    {
        SCOPED_TRACE("during an upload");
        PinnedPort port(1, QStringLiteral("ttyUSB0"));
        WindowRig rig;
        rig.ChooseTargetFile("ACU_BP_J4_MAIN_1.25.fw", fixture::FwFile("ACU", '0', std::string(600, '\x11')));
        rig.Find<QCheckBox>("connect")->click();
        ASSERT_TRUE(Eventually([&] { return rig.Button("upload")->isEnabled(); }))
            << "UPLOAD enabled: " << rig.Button("upload")->isEnabled()
            << ", device lamp: " << rig.Lamp("deviceLamp").toStdString();

        // The first block packet (the generation probe) is answered; then the adapter is pulled.
        bool pulled = false;
        rig.device.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>& w) {
            if (pulled)
                return;
            if (w.size() == 260 && rig.acu.blocks.empty()) {
                rig.acu.blocks.push_back(w);
                d.Reply(0xE0);
                port.Unpin();
                pulled = true;
            } else if (w.size() != 260 && (w[0] & 0x0F) == 0x0A) {
                d.Reply(0xAB);
            }
        });
        QTest::mouseClick(rig.Button("upload"), Qt::LeftButton);
        const QStringList lines = rig.Text("status").split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2) << rig.Text("status").toStdString();
        // The cause first, the result's own text under it.
        EXPECT_EQ(lines[0], duringUpload);
        EXPECT_FALSE(lines[1].isEmpty());
        EXPECT_NE(lines[1], duringUpload);
        EXPECT_EQ(rig.Lamp("resultLamp"), QStringLiteral("red"));

        // The probe then finds the port gone: the link closes, the outcome stays in the status line.
        EXPECT_TRUE(Eventually([&] { return !rig.Find<QCheckBox>("connect")->isChecked(); }))
            << "CONNECT still ticked; status: " << rig.Text("status").toStdString();
        EXPECT_EQ(rig.Text("status").split(QLatin1Char('\n')).value(0), duringUpload);
        EXPECT_FALSE(rig.device.IsOpen());
    }
    {
        // Windows can keep a pulled adapter's port in its list for a while; its writes fail.
        SCOPED_TRACE("still listed, writes failing");
        PinnedPort port(1, QStringLiteral("ttyUSB0"));
        WindowRig rig;
        rig.ChooseTargetFile("ACU_BP_J4_MAIN_1.25.fw", fixture::FwFile("ACU", '0', std::string(600, '\x11')));
        rig.Find<QCheckBox>("connect")->click();
        ASSERT_TRUE(Eventually([&] { return rig.Button("execute")->isEnabled(); }))
            << "EXECUTE enabled: " << rig.Button("execute")->isEnabled()
            << ", device lamp: " << rig.Lamp("deviceLamp").toStdString();

        rig.device.lineGone = true;
        EXPECT_TRUE(Eventually([&] { return rig.Text("status") == whileIdle; })) << rig.Text("status").toStdString();
        EXPECT_FALSE(rig.Find<QCheckBox>("connect")->isChecked());
        EXPECT_FALSE(rig.device.IsOpen());
        EXPECT_EQ(rig.Lamp("deviceLamp"), QStringLiteral("grey"));
        EXPECT_TRUE(rig.prompt.shown.empty());
        // The polling has stopped: no more attempts to write to it.
        const size_t writes = rig.device.writes.size();
        const size_t reads = static_cast<size_t>(rig.device.reads + rig.device.waits);
        QTest::qWait(300);
        EXPECT_EQ(rig.device.writes.size(), writes);
        EXPECT_EQ(static_cast<size_t>(rig.device.reads + rig.device.waits), reads);

        // Ticking CONNECT opens it afresh.
        rig.Find<QCheckBox>("connect")->click();
        ASSERT_TRUE(Eventually([&] { return rig.Button("upload")->isEnabled(); }))
            << "UPLOAD enabled: " << rig.Button("upload")->isEnabled()
            << ", device lamp: " << rig.Lamp("deviceLamp").toStdString();
    }
}

// Another adapter can take the very device path of the one that answered (pulled, and another
// plugged in), so the path alone does not tell it: the adapter pinned to the COM number when
// CONNECT was ticked is compared. The console closes the link as for a pulled adapter, and
// ticking CONNECT again begins a new run with the adapter there now.
TEST(ConsoleWindow, AnotherAdapterUnderTheSamePathIsTakenForTheAdapterGone)
{
    const QString whileIdle =
        QStringLiteral("COM1 is gone: the adapter was removed or its line dropped. Tick CONNECT when it is back.");
    Pty first, second;
    ASSERT_FALSE(first.path.empty());
    ASSERT_FALSE(second.path.empty());
    PinnedPort port(1, QStringLiteral("ttyUSB0"));
    ASSERT_TRUE(port.LeadTo(first.path));
    struct Unpin {
        ~Unpin() { UnpinAdapters(); } // CONNECT pinned COM1 to a terminal of this test's
    } unpin;
    WindowRig rig;
    rig.ChooseTargetFile("ACU_BP_J4_MAIN_1.25.fw", fixture::FwFile("ACU", '0', std::string(600, '\x11')));
    rig.Find<QCheckBox>("connect")->click();
    ASSERT_TRUE(Eventually([&] { return rig.Button("execute")->isEnabled(); }))
        << "device lamp: " << rig.Lamp("deviceLamp").toStdString();
    QTest::qWait(300); // the probe notes the port's device while the first adapter is there

    ASSERT_TRUE(port.LeadTo(second.path));
    EXPECT_TRUE(Eventually([&] { return rig.Text("status") == whileIdle; })) << rig.Text("status").toStdString();
    EXPECT_FALSE(rig.Find<QCheckBox>("connect")->isChecked());
    EXPECT_FALSE(rig.device.IsOpen());

    rig.Find<QCheckBox>("connect")->click();
    ASSERT_TRUE(Eventually([&] { return rig.Button("execute")->isEnabled(); }))
        << "status: " << rig.Text("status").toStdString();
    QTest::qWait(300);
    EXPECT_TRUE(rig.Find<QCheckBox>("connect")->isChecked()) << rig.Text("status").toStdString();
}

// Choosing the wire trace's own file as the file to send protects it, so the trace stops at its
// next write rather than write into it: the window says so, once, under the status line's text.
TEST(ConsoleWindow, AWireTraceStoppedPartWayIsSaidUnderTheStatusLine)
{
    QTemporaryDir dir;
    const std::string tracePath = dir.filePath(QStringLiteral("wire.txt")).toStdString();
    WireTraceFile trace;
    std::string error;
    ASSERT_TRUE(trace.Open(tracePath, "skymont", error)) << error;
    WindowRig rig;
    CTracingLink traced(rig.device, trace);
    struct CloseWindow {
        WindowRig& rig;
        ~CloseWindow() { rig.window.reset(); } // before the traced link it uses goes
    } closeWindow{rig};
    rig.setup.link = &traced;
    rig.setup.traceStopReason = [&trace] {
        trace.Flush();
        return trace.StopReason();
    };
    rig.Open();
    rig.ChooseTargetFile("ACU_BP_J4_MAIN_1.25.fw", fixture::FwFile("ACU", '0', std::string(600, '\x11')));
    rig.Find<QCheckBox>("connect")->click();
    ASSERT_TRUE(Eventually([&] { return rig.Button("execute")->isEnabled(); }));
    rig.prompt.files.push_back(tracePath);
    QTest::mouseClick(rig.Button("targetFile"), Qt::LeftButton); // refused: no firmware file
    rig.Find<QCheckBox>("connect")->click();                       // the link closes, traced

    const QString said = QStringLiteral("The wire trace %1 was stopped: ").arg(QString::fromStdString(tracePath));
    ASSERT_TRUE(Eventually([&] { return rig.Text("status").contains(said); })) << rig.Text("status").toStdString();
    EXPECT_EQ(rig.Text("status").count(said), 1);
    EXPECT_TRUE(rig.Text("status").contains(QStringLiteral("the file chosen for upload")))
        << rig.Text("status").toStdString();
    rig.Find<QCheckBox>("connect")->click();
    rig.Find<QCheckBox>("connect")->click();
    QTest::qWait(100);
    EXPECT_LE(rig.Text("status").count(said), 1); // said once, not at every command
}

TEST(ConsoleWindow, APortThatCannotBeOpenedAfterThePlacementQuestionSaysWhyInTheStatusLine)
{
    PinnedPort port(1, QStringLiteral("ttyUSB0"));
    ASSERT_TRUE(port.Created());
    const QString path = port.Path();
    struct Case {
        int refusal;
        QString status;
    };
    const Case cases[] = {
        {EACCES, QStringLiteral("COM1 cannot be opened: Permission denied\n"
                                "COM1 (%1) is present, but this user may not open it. On Linux, add the user to "
                                "the group that owns the device (usually dialout): sudo usermod -aG dialout "
                                "\"$USER\", then log out and in again.").arg(path)},
        {EBUSY, QStringLiteral("COM1 cannot be opened: %1\nCOM1 (%2) is in use by another program.")
                    .arg(QString::fromStdString(std::generic_category().message(EBUSY)), path)},
        {ENOENT, QStringLiteral("COM1 cannot be opened: No such file or directory")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        WindowRig rig;
        rig.device.presentPorts.clear();
        rig.device.refusal = c.refusal;
        Watcher watcher;
        PressWhenShown(watcher, QStringLiteral("checkPortDialog"), QStringLiteral("Cancel"));
        rig.ChooseTargetFile("CTR_L4_PCU_2.10.fw", fixture::FwFile("CTR", '0', "x"));

        EXPECT_TRUE(watcher.dialogs.count(QStringLiteral("usbPlaceDialog")));
        EXPECT_FALSE(watcher.dialogs.count(QStringLiteral("checkPortDialog")));
        EXPECT_EQ(rig.Text("status"), c.status);
        EXPECT_TRUE(rig.prompt.shown.empty()); // no box
        EXPECT_FALSE(rig.Find<QCheckBox>("connect")->isChecked());
        EXPECT_EQ(rig.Lamp("deviceLamp"), QStringLiteral("grey"));
        EXPECT_EQ(rig.window->windowTitle(), QStringLiteral("Skymont 6.80R[l]")); // the file stays chosen
    }
}

TEST(ConsoleWindow, ASlowUsbAdapterIsAdvisedOncePerConnection)
{
    // COM1 is pinned to "ttyUSB5"; its adapter's latency timer lives in a sysfs tree of the test's.
    PinnedPort port(1, QStringLiteral("ttyUSB5"));
    ASSERT_TRUE(port.Created());
    QTemporaryDir sys;
    const QString timerFolder = sys.filePath(QStringLiteral("class/tty/ttyUSB5/device"));
    ASSERT_TRUE(QDir().mkpath(timerFolder));
    const QString timerFile = timerFolder + QStringLiteral("/latency_timer");
    auto setTimer = [&](const char* ms) {
        QFile file(timerFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(ms);
    };
    setTimer("16\n");

    WindowRig rig;
    rig.setup.latencyRoot = sys.path();
    rig.Open();
    rig.ChooseTargetFile("ACU_BP_J4_MAIN_1.25.fw", fixture::FwFile("ACU", '0', std::string(600, '\x11')));
    auto connectAndWait = [&] {
        rig.Find<QCheckBox>("connect")->click();
        ASSERT_TRUE(Eventually([&] { return rig.Lamp("deviceLamp") == QStringLiteral("cyan"); }));
        QTest::qWait(200); // a few probe ticks more
    };
    const QString advice = QStringLiteral("COM1 (%1): the USB serial adapter holds every reply back until its "
                                          "latency timer of 16 ms runs out")
                               .arg(port.Path());
    connectAndWait();
    EXPECT_TRUE(rig.Text("status").startsWith(advice)) << rig.Text("status").toStdString();
    EXPECT_TRUE(rig.Text("status").contains(QStringLiteral("echo 1 | sudo tee ") + timerFile))
        << rig.Text("status").toStdString();

    // Once: after the user's next command has cleared the status line, the probes do not bring it back.
    rig.prompt.files.push_back(std::nullopt);
    QTest::mouseClick(rig.Button("targetFile"), Qt::LeftButton);
    QTest::qWait(300);
    EXPECT_EQ(rig.Text("status"), QString());

    // A new connection is advised again; a timer of 1 or 2 ms is not worth a word.
    rig.Find<QCheckBox>("connect")->click();
    EXPECT_FALSE(rig.Find<QCheckBox>("connect")->isChecked());
    connectAndWait();
    EXPECT_TRUE(rig.Text("status").startsWith(advice)) << rig.Text("status").toStdString();
    for (const char* low : {"1\n", "2\n"}) {
        setTimer(low);
        rig.Find<QCheckBox>("connect")->click();
        connectAndWait();
        EXPECT_EQ(rig.Text("status"), QString()) << low;
    }
}

} // namespace

namespace {

// Plays the user's keys: each step waits until what it needs is on the screen, then types its keys
// into whatever has the keyboard focus. Steps are taken from a timer, so a key that opens a modal
// dialog (with its own event loop) does not stop the play.
class KeyPlayer {
public:
    struct Step {
        const char* what;
        std::function<bool()> ready;
        std::function<void(QWidget*)> keys; // gets the focus widget (or the active window)
    };

    explicit KeyPlayer(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Next(); });
        m_timer.start(10);
    }

    bool Finished() const { return m_next == m_steps.size(); }
    const char* Waiting() const { return Finished() ? "nothing" : m_steps[m_next].what; }

private:
    void Next()
    {
        if (Finished() || !m_steps[m_next].ready())
            return;
        const Step& step = m_steps[m_next++]; // taken before its keys, which may run this timer again
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        if (target)
            step.keys(target);
        else
            --m_next; // nothing takes keys yet: try again
    }

    std::vector<Step> m_steps;
    size_t m_next = 0;
    QTimer m_timer;
};

template <class T> T* ActiveModal()
{
    QWidget* modal = QApplication::activeModalWidget();
    return modal && modal->isVisible() && QApplication::activeWindow() == modal ? qobject_cast<T*>(modal) : nullptr;
}

TEST(ConsoleWindow, TheWholeJobByKeysAlone)
{
    QTemporaryDir historyDir;
    const QString historyPath = historyDir.filePath(QStringLiteral("history.jsonl"));
    WindowRig rig(historyPath);
    rig.setup.prompt = nullptr; // the window's own message boxes and file dialog
    rig.Open();
    CSkymontWindow& w = *rig.window;
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    // Every command and dialog button has its Alt+letter key, on the letters the user reads.
    const std::pair<const char*, int> keys[] = {
        {"targetFile", Qt::Key_T}, {"upload", Qt::Key_U}, {"execute", Qt::Key_E}, {"history", Qt::Key_H}};
    for (const auto& [name, key] : keys)
        EXPECT_EQ(rig.Button(name)->shortcut(), QKeySequence(Qt::ALT | key)) << name;
    EXPECT_EQ(rig.Find<QCheckBox>("connect")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));

    const std::string file = fixture::WriteScratchFile("CTR_L4_PCU_2.10.fw", fixture::FwFile("CTR", '0', std::string(300, '\x21')));
    QStringList dialogKeys; // "dialog: caption=key" for every dialog button seen
    auto noteKeys = [&dialogKeys](QWidget* dialog) {
        for (auto* b : dialog->findChildren<QAbstractButton*>())
            if (b->isVisible())
                dialogKeys << (dialog->objectName().isEmpty() ? dialog->windowTitle() : dialog->objectName()) +
                                  QStringLiteral(": ") + Visible(b) + QLatin1Char('=') +
                                  b->shortcut().toString();
    };
    auto consoleReady = [&] {
        // A desktop gives the focus back to the console when a dialog closes; the offscreen
        // platform leaves no window active, so the test does what the desktop would.
        if (!QApplication::activeWindow() && !QApplication::activeModalWidget())
            w.activateWindow();
        return QApplication::activeWindow() == &w && !w.Console().IsBusy();
    };
    auto box = [](const char* startsWith) {
        return [startsWith] {
            auto* b = ActiveModal<QMessageBox>();
            return b && b->text().startsWith(QString::fromLatin1(startsWith));
        };
    };
    auto alt = [](Qt::Key key) { return [key](QWidget* to) { QTest::keyClick(to, key, Qt::AltModifier); }; };

    KeyPlayer player({
        {"the console", consoleReady, alt(Qt::Key_T)},
        {"the file dialog", [] { return ActiveModal<QFileDialog>() != nullptr; },
         [&](QWidget* to) {
             QTest::keyClicks(to, QString::fromStdString(file));
             QTest::keyClick(to, Qt::Key_Return);
         }},
        {"the USB placement question",
         [] {
             auto* d = ActiveModal<QDialog>();
             return d && d->objectName() == QStringLiteral("usbPlaceDialog");
         },
         [&](QWidget* to) {
             noteKeys(to->window());
             QTest::keyClick(to, Qt::Key_O, Qt::AltModifier);
         }},
        {"UPLOAD enabled", [&] { return consoleReady() && rig.Button("upload")->isEnabled(); }, alt(Qt::Key_U)},
        {"the upload confirmation", box("This process will perform Uploading"),
         [&](QWidget* to) {
             noteKeys(to->window());
             QTest::keyClick(to, Qt::Key_O, Qt::AltModifier);
         }},
        {"the outcome", [&] { return consoleReady() && rig.Lamp("resultLamp") == QStringLiteral("cyan") &&
                                     !w.findChild<CUploadWindow*>(); },
         alt(Qt::Key_E)},
        {"the power-cycle message", box("Please manually turn off/turn on the ACU power."),
         [](QWidget* to) { QTest::keyClick(to, Qt::Key_Return); }},
        {"the console again", consoleReady, alt(Qt::Key_H)},
        {"the history", [] { return qobject_cast<CHistoryWindow*>(QApplication::activeWindow()) != nullptr; },
         [&](QWidget* to) {
             QWidget* history = to->window();
             EXPECT_TRUE(history->findChild<QTreeWidget*>() != nullptr);
             QTest::keyClick(to, Qt::Key_C, Qt::AltModifier);
         }},
        {"the console, to close it", [&] { return consoleReady() && !w.findChild<CHistoryWindow*>()->isVisible(); },
         [](QWidget* to) { QTest::keyClick(to, Qt::Key_Escape); }},
    });

    EXPECT_TRUE(Eventually([&] { return w.Finished(); }))
        << "still waiting for " << player.Waiting() << "; active window: "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none")
        << ", UPLOAD enabled: " << rig.Button("upload")->isEnabled() << ", title: " << w.windowTitle().toStdString();
    EXPECT_TRUE(player.Finished()) << "still waiting for " << player.Waiting();
    ASSERT_EQ(rig.acu.blocks.size(), 2u); // the file went out
    EXPECT_EQ(std::string(rig.acu.blocks[0].begin() + 3, rig.acu.blocks[0].begin() + 259), std::string(256, '\x21'));
    EXPECT_EQ(rig.StoredAntType().toULongLong(), 3u);
    QFile history(historyPath);
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    EXPECT_EQ(history.readAll().count('\n'), 1);
    EXPECT_EQ(dialogKeys, QStringList({QStringLiteral("usbPlaceDialog: OK=Alt+O"), QStringLiteral("usbPlaceDialog: CANCEL=Alt+C"),
                                       QStringLiteral("Caution: OK=Alt+O"), QStringLiteral("Caution: Cancel=Alt+C")}));
}

} // namespace

namespace {

// After a package, the target field offers "All processors" and each processor; one UPLOAD writes
// them all in the plan's order (the PCU, then the ACU's main processor) and the end names each.
TEST(ConsoleWindow, APackageWritesAllItsProcessorsWithOneUpload)
{
    WindowRig rig;
    CSkymontWindow& w = *rig.window;
    PackageBuilder pkg;
    pkg.antenna = "L80";
    pkg.structure = 130;
    const std::string main = std::string(300, '\x31'), pcu = std::string(300, '\x52');
    pkg.entries = {PackageBuilder::Entry::Of(main, "PC", 0, "FWA", 105), PackageBuilder::Entry::Of(pcu, "PC", 1, "FWA", 210)};
    rig.prompt.files.push_back(fixture::WriteScratchFile("L80_241201.fwp", pkg.Bytes()));
    Watcher watcher;
    PressWhenShown(watcher, QStringLiteral("none"), QStringLiteral("OK"));
    QTest::mouseClick(rig.Button("targetFile"), Qt::LeftButton);

    EXPECT_EQ(rig.Text("targetName"), QStringLiteral("All processors"));
    auto* choice = rig.Find<QComboBox>("targetChoice");
    ASSERT_NE(choice, nullptr);
    EXPECT_TRUE(choice->isVisible());
    QStringList items;
    for (int i = 0; i < choice->count(); ++i)
        items << choice->itemText(i);
    EXPECT_EQ(items, (QStringList{"All processors", "Antenna PCU", "ACU Main"}));
    EXPECT_EQ(choice->currentIndex(), 0);

    ASSERT_TRUE(Eventually([&] { return rig.Button("upload")->isEnabled(); }));
    bool uploadIcon = false;
    watcher.onUpload = [&uploadIcon](CUploadWindow& upload) { uploadIcon = !upload.windowIcon().isNull(); };
    rig.SlowBlocks();
    QTest::mouseClick(rig.Button("upload"), Qt::LeftButton);
    EXPECT_TRUE(uploadIcon) << "the upload window carries the program's icon";

    ASSERT_GE(rig.prompt.shown.size(), 2u);
    EXPECT_EQ(rig.prompt.shown[0].text, "This process will perform Uploading....\r\nAre you sure the program upgrading?");
    EXPECT_NE(rig.prompt.shown[0].detail.find("1. Antenna PCU on the PC Port: FW/A 2.10"), std::string::npos)
        << rig.prompt.shown[0].detail;
    EXPECT_NE(rig.prompt.shown[0].detail.find("2. ACU Main on the PC Port: FW/A 1.05"), std::string::npos);
    EXPECT_EQ(rig.prompt.shown.back().text,
              "L80_241201.fwp, package version 3 of 2024-01-31: 2 of 2 processors written\n"
              "1/2 PC Port Antenna PCU (PCU): written, version 2.10\n"
              "2/2 PC Port ACU Main (MAIN): written, version 1.05");
    EXPECT_EQ(rig.Lamp("resultLamp"), QStringLiteral("cyan"));
    // Two blocks each (an image of 300 bytes): the PCU's first (command 0x1F), the main processor's after.
    ASSERT_EQ(rig.acu.blocks.size(), 4u);
    EXPECT_EQ(rig.acu.blocks[0][0], 0x1F);
    EXPECT_EQ(std::string(rig.acu.blocks[0].begin() + 3, rig.acu.blocks[0].begin() + 259), pcu.substr(0, 256));
    EXPECT_EQ(rig.acu.blocks[2][0], 0x0F);
    EXPECT_EQ(std::string(rig.acu.blocks[2].begin() + 3, rig.acu.blocks[2].begin() + 259), main.substr(0, 256));
    (void)w;
}

} // namespace

namespace {

// The history's lines, as written.
std::vector<UploadRecord> HistoryLines(const QString& path)
{
    std::vector<UploadRecord> records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return records;
    for (const QByteArray& line : file.readAll().split('\n')) {
        UploadRecord r;
        if (!line.isEmpty() && ParseHistoryLine(line.toStdString(), r))
            records.push_back(r);
    }
    return records;
}

// An earlier .fw for the PCU (its erase flag set), then a package whose only PCU entry is for the
// new bootloader, on an ACU with old bootloaders: the window sends the PCU nothing (no block, no
// erase), says so, and the history says it was not written. The same package with an FW/A entry:
// the PCU gets the entry's image, and no erase.
TEST(ConsoleWindow, APackageRunWritesOnlyWhatThePackageCarries)
{
    for (const char* kind : {"FWX", "FWA"}) {
        SCOPED_TRACE(kind);
        QTemporaryDir dir;
        const QString historyPath = dir.filePath(QStringLiteral("history.jsonl"));
        WindowRig rig(historyPath);
        Watcher watcher;
        PressWhenShown(watcher, QStringLiteral("none"), QString()); // OK on each placement question
        rig.ChooseTargetFile("CTR_L4_PCU_2.10.fw", fixture::FwFile("CTR", '1', std::string(700, 'u')));
        ASSERT_TRUE(Eventually([&] { return rig.Button("upload")->isEnabled(); }));

        PackageBuilder pkg;
        pkg.antenna = "L80";
        pkg.structure = 130;
        const std::string pcu = std::string(300, '\x52');
        pkg.entries = {PackageBuilder::Entry::Of(pcu, "PC", 1, kind, 300)};
        rig.ChooseTargetFile("L80_241201.fwp", pkg.Bytes());
        ASSERT_TRUE(Eventually([&] { return rig.Button("upload")->isEnabled(); }));
        const size_t writesBefore = rig.device.writes.size();
        QTest::mouseClick(rig.Button("upload"), Qt::LeftButton);
        ASSERT_TRUE(Eventually([&] { return !rig.window->findChild<CUploadWindow*>() && rig.prompt.shown.size() >= 2; }));

        for (size_t i = writesBefore; i < rig.device.writes.size(); ++i) {
            const std::vector<uint8_t>& w = rig.device.writes[i].bytes;
            EXPECT_FALSE(w.size() == 1 && (w[0] & 0x0F) == 0x0D) << "an erase request";
        }
        const std::vector<UploadRecord> lines = HistoryLines(historyPath);
        ASSERT_FALSE(lines.empty());
        const UploadRecord& last = lines.back();
        EXPECT_FALSE(last.runId.empty());
        if (std::string(kind) == "FWX") {
            EXPECT_TRUE(rig.acu.blocks.empty()) << "a block went to the PCU";
            EXPECT_EQ(rig.prompt.shown.back().text,
                      "L80_241201.fwp, package version 3 of 2024-01-31: 0 of 1 processor written\n"
                      "1/1 PC Port Antenna PCU (PCU): FAILED: PCU: the package has no FW/A image for its old bootloader");
            EXPECT_EQ(rig.Lamp("resultLamp"), QStringLiteral("red"));
            EXPECT_FALSE(last.success);
            EXPECT_EQ(last.file, "");
            EXPECT_EQ(last.packetsSent, 0);
        } else {
            ASSERT_EQ(rig.acu.blocks.size(), 2u);
            EXPECT_EQ(std::string(rig.acu.blocks[0].begin() + 3, rig.acu.blocks[0].begin() + 259), pcu.substr(0, 256));
            EXPECT_EQ(rig.Lamp("resultLamp"), QStringLiteral("cyan"));
            EXPECT_TRUE(last.success);
            EXPECT_EQ(last.version, "3.00");
            EXPECT_NE(last.file.find("L80_241201.fwp"), std::string::npos) << last.file;
        }
    }
}

// An L80 package of the ACU's main processor and the PCU, 600 bytes each (three blocks): the PCU
// first, the main processor last.
std::string MainAndPcuPackage()
{
    PackageBuilder pkg;
    pkg.antenna = "L80";
    pkg.structure = 130;
    pkg.entries = {PackageBuilder::Entry::Of(std::string(600, '\x31'), "PC", 0, "FWA", 105),
                   PackageBuilder::Entry::Of(std::string(600, '\x52'), "PC", 1, "FWA", 210)};
    return pkg.Bytes();
}

// "Stop after this processor" in the upload window: the processor being written is finished, the
// next one is not begun, and the end says so.
TEST(ConsoleWindow, APackageRunStopsAfterTheProcessorBeingWritten)
{
    WindowRig rig;
    Watcher watcher;
    PressWhenShown(watcher, QStringLiteral("none"), QString());
    rig.ChooseTargetFile("L80_241201.fwp", MainAndPcuPackage());
    ASSERT_TRUE(Eventually([&] { return rig.Button("upload")->isEnabled(); }));
    bool pressed = false;
    watcher.onUpload = [&pressed](CUploadWindow& upload) {
        QPushButton* stop = upload.StopButton();
        if (stop && stop->text() == QStringLiteral("Stop after this processor")) {
            QTest::mouseClick(stop, Qt::LeftButton);
            pressed = !stop->isEnabled();
        }
    };
    rig.SlowBlocks();
    QTest::mouseClick(rig.Button("upload"), Qt::LeftButton);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(rig.prompt.shown.back().text,
              "L80_241201.fwp, package version 3 of 2024-01-31: 1 of 2 processors written\n"
              "1/2 PC Port Antenna PCU (PCU): written, version 2.10\n"
              "2/2 PC Port ACU Main (MAIN): not attempted: the run was stopped");
    // After the end box, the status line keeps the count, and a click on it shows each processor.
    const std::string end = rig.prompt.shown.back().text;
    EXPECT_EQ(rig.Text("status"),
              QStringLiteral("L80_241201.fwp, package version 3 of 2024-01-31: 1 of 2 processors written (click for each processor)"));
    const size_t boxes = rig.prompt.shown.size();
    QTest::mouseClick(rig.Find<QLabel>("status"), Qt::LeftButton);
    ASSERT_EQ(rig.prompt.shown.size(), boxes + 1);
    EXPECT_EQ(rig.prompt.shown.back().text, end);
    // Three blocks of the PCU's image (600 bytes), nothing for the main processor.
    ASSERT_EQ(rig.acu.blocks.size(), 4u);
    for (const auto& block : rig.acu.blocks)
        EXPECT_EQ(block[0], 0x1F);
}

// Closing the console while a package is written asks first; "No" lets the run go on, "Yes" stops
// it after the processor being written, and the window closes once the run has ended.
TEST(ConsoleWindow, ClosingTheConsoleDuringAPackageRunAsksAndStopsAfterTheProcessor)
{
    for (const PromptAnswer answer : {PromptAnswer::No, PromptAnswer::Yes}) {
        const bool stop = answer == PromptAnswer::Yes;
        SCOPED_TRACE(stop ? "Yes" : "No");
        WindowRig rig;
        CSkymontWindow& w = *rig.window;
        Watcher watcher;
        PressWhenShown(watcher, QStringLiteral("none"), QString());
        rig.ChooseTargetFile("L80_241201.fwp", MainAndPcuPackage());
        ASSERT_TRUE(Eventually([&] { return rig.Button("upload")->isEnabled(); }));
        bool closed = false;
        watcher.onUpload = [&](CUploadWindow&) {
            if (closed)
                return;
            closed = true;
            rig.prompt.answers.push_back(answer);
            w.close();
        };
        rig.SlowBlocks();
        QTest::mouseClick(rig.Button("upload"), Qt::LeftButton);
        ASSERT_TRUE(closed);
        bool asked = false;
        for (const auto& shown : rig.prompt.shown)
            asked = asked || shown.text.find("A package is being written.") == 0;
        EXPECT_TRUE(asked);
        if (stop) {
            EXPECT_TRUE(Eventually([&] { return w.Finished(); }));
        } else {
            EXPECT_FALSE(w.Finished());
        }
        const std::string end = rig.prompt.shown.back().text;
        if (stop) {
            EXPECT_NE(end.find("2/2 PC Port ACU Main (MAIN): not attempted: the run was stopped"), std::string::npos) << end;
            EXPECT_EQ(rig.acu.blocks.size(), 4u);
        } else {
            EXPECT_NE(end.find("2 of 2 processors written"), std::string::npos) << end;
            EXPECT_EQ(rig.acu.blocks.size(), 8u);
        }
    }
}

} // namespace
