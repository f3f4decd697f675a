// skymont: the engineering console window.
//
// A hidden option takes a picture of the console after a file was chosen, without a person in
// front of it: `skymont --select FILE --screenshot OUT.png` chooses FILE as TARGET FILE would,
// answers every question with OK, saves the window's picture as OUT.png and ends.
// `skymont --state-file FILE` runs the window as usual and appends a line to FILE whenever what it
// shows changes, for tests that drive the real window from outside.

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <optional>

#include "base/Prompt.h"
#include "console/ConsoleTexts.h"
#include "console/SkymontDlg.h"
#include "gui/ConsoleWindow.h"
#include "gui/SkymontApp.h"
#include "history/HistoryFile.h"

namespace {

// Answers the console without asking anyone: the given file for the file dialog, OK or Yes for
// every box (whose text goes to standard error).
class AnsweringPrompt : public Prompt {
public:
    explicit AnsweringPrompt(std::string file) : m_file(std::move(file)) {}
    PromptAnswer Show(const std::string& text, const std::string&, PromptIcon, PromptButtons buttons) override
    {
        std::fprintf(stderr, "%s\n", text.c_str());
        return buttons == PromptButtons::YesNo ? PromptAnswer::Yes : PromptAnswer::Ok;
    }
    void Beep() override {}
    std::optional<std::string> ChooseFile(const std::string&) override { return m_file; }

private:
    std::string m_file;
};

std::optional<QString> OptionValue(const QStringList& args, const QString& name)
{
    const qsizetype at = args.indexOf(name);
    if (at < 0 || at + 1 >= args.size())
        return std::nullopt;
    return args.at(at + 1);
}

// The window's picture under a caption bar with its icon and title, as a desktop would frame it
// (a bare X server draws no window frames).
QImage WithCaption(QWidget& window)
{
    const QPixmap body = window.grab();
    const int caption = 26;
    QImage image(body.width() + 2, body.height() + caption + 1, QImage::Format_RGB32);
    image.fill(QColor(0x9a, 0xa4, 0xb0));
    QPainter p(&image);
    QLinearGradient bar(0, 0, 0, caption);
    bar.setColorAt(0, QColor(0xe4, 0xe8, 0xee));
    bar.setColorAt(1, QColor(0xc8, 0xcf, 0xd8));
    p.fillRect(QRect(1, 1, body.width(), caption - 1), bar);
    p.drawPixmap(6, (caption - 16) / 2 + 1, window.windowIcon().pixmap(16, 16));
    QFont font = window.font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x20, 0x24, 0x2a));
    p.drawText(QRect(28, 1, body.width() - 32, caption - 1), Qt::AlignVCenter | Qt::AlignLeft, window.windowTitle());
    p.drawPixmap(1, caption, body);
    return image;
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
    const bool saved = WithCaption(window).save(out, "PNG");
    if (!saved)
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
    return saved ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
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

    HistoryFile history; // every upload from the window is recorded in the user's upload history
    ConsoleWindowSetup setup;
    setup.history = &history;
    if (const std::optional<QString> stateFile = OptionValue(args, QStringLiteral("--state-file")))
        setup.stateFile = *stateFile;
    CSkymontApp theApp(setup);
    if (theApp.InitInstance())
        return QApplication::exec();
    return 0;
}
