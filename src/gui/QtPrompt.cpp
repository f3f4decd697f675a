#include "gui/QtPrompt.h"

#include <QCheckBox>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QStandardPaths>
#include <QTreeView>
#include <QMessageBox>
#include <QShowEvent>
#include <QStyle>

#include "gui/ModalDialogWidget.h"
#include "gui/ScreenPlace.h"
#include "gui/Settings.h"
#include "gui/WhiteBackground.h"

QtPrompt::QtPrompt(QWidget* parent, std::string programTitle)
    : m_parent(parent), m_programTitle(std::move(programTitle))
{
}

PromptAnswer QtPrompt::Show(const std::string& text, const std::string& title, PromptIcon icon,
                            PromptButtons buttons)
{
    return ShowBox(text, {}, title, icon, buttons);
}

PromptAnswer QtPrompt::ShowWithDetail(const std::string& text, const std::string& detail, const std::string& title,
                                      PromptIcon icon, PromptButtons buttons)
{
    return ShowBox(text, detail, title, icon, buttons);
}

PromptAnswer QtPrompt::ShowWithChoice(const std::string& text, const std::string& detail, const std::string& title,
                                      PromptIcon icon, PromptButtons buttons, const std::string& choice, bool& checked)
{
    return ShowBox(text, detail, title, icon, buttons, choice, &checked);
}

namespace {

// A message box that opens beside the console where the screen has room, else over it, and whole
// inside the screen's free area at any scale: placed once it has taken its final size, which it
// works out as it is shown.
class CPlacedMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        if (!event->spontaneous())
            PlaceBesideConsole(*this, parentWidget());
    }
};

} // namespace

PromptAnswer QtPrompt::ShowBox(const std::string& text, std::string detail, const std::string& title,
                               PromptIcon icon, PromptButtons buttons, const std::string& choice, bool* checked)
{
    QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
    switch (icon) {
    case PromptIcon::None: qtIcon = QMessageBox::NoIcon; break;
    case PromptIcon::Stop: qtIcon = QMessageBox::Critical; break;
    case PromptIcon::Warning: qtIcon = QMessageBox::Warning; break;
    case PromptIcon::Question: qtIcon = QMessageBox::Question; break;
    case PromptIcon::Information: qtIcon = QMessageBox::Information; break;
    }
    QMessageBox::StandardButtons qtButtons = QMessageBox::Ok;
    QMessageBox::StandardButton escape = QMessageBox::Ok;
    if (buttons == PromptButtons::OkCancel) {
        qtButtons = QMessageBox::Ok | QMessageBox::Cancel;
        escape = QMessageBox::Cancel;
    } else if (buttons == PromptButtons::YesNo) {
        qtButtons = QMessageBox::Yes | QMessageBox::No;
        escape = QMessageBox::No;
    }

    // The texts carry Windows line ends; a box shows each of them as one line break.
    QString body = QString::fromStdString(text);
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    CPlacedMessageBox box(qtIcon, QString::fromStdString(title.empty() ? m_programTitle : title), body, qtButtons,
                    m_parent);
    box.setTextFormat(Qt::PlainText);
    if (m_detail) {
        const std::string more = m_detail(text);
        if (!more.empty())
            detail += (detail.empty() ? "" : "\n") + more;
    }
    if (!detail.empty()) {
        QString shown = QString::fromStdString(detail);
        shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        box.setInformativeText(shown);
        // A file name is no markup.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    // White like the console's other windows.
    PaintWhite(box);
    if (qtIcon == QMessageBox::NoIcon) {
        // Qt indents the text of a box without an icon by a fixed spacer, which looks like an
        // empty icon column; the text starts at the margin instead, as in the other dialogs.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
            for (int i = grid->count() - 1; i >= 0; --i) {
                QLayoutItem* item = grid->itemAt(i);
                if (item->spacerItem() && item->spacerItem()->sizeHint().height() <= 1) {
                    grid->removeItem(item);
                    delete item;
                }
            }
            grid->invalidate();
        }
    }
    // Alt+letter keys on the buttons, as on the console's own.
    const std::pair<QMessageBox::StandardButton, const char*> keyed[] = {
        {QMessageBox::Ok, "OK"}, {QMessageBox::Cancel, "Cancel"}, {QMessageBox::Yes, "Yes"}, {QMessageBox::No, "No"}};
    for (const auto& [which, caption] : keyed)
        if (QAbstractButton* button = box.button(which))
            button->setText(KeyedCaption(caption));
    box.setEscapeButton(escape);
    box.setDefaultButton(buttons == PromptButtons::YesNo ? QMessageBox::Yes : QMessageBox::Ok);
    QCheckBox* choiceBox = nullptr;
    if (checked) {
        choiceBox = new QCheckBox(QString::fromStdString(choice), &box);
        choiceBox->setObjectName(QStringLiteral("choice"));
        choiceBox->setChecked(*checked);
        box.setCheckBox(choiceBox);
    }
    const int answer = box.exec();
    if (checked && choiceBox)
        *checked = choiceBox->isChecked();
    switch (answer) {
    case QMessageBox::Cancel: return PromptAnswer::Cancel;
    case QMessageBox::Yes: return PromptAnswer::Yes;
    case QMessageBox::No: return PromptAnswer::No;
    default: return buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Ok;
    }
}

void QtPrompt::Beep() { QApplication::beep(); }

QStringList NameFiltersFrom(const std::string& filter)
{
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break; // "||" ends the list
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << parts[i] + QLatin1String(" (") + patterns.trimmed() + QLatin1Char(')');
    }
    return filters;
}

void SetUpOpenDialog(QFileDialog& dialog, const std::string& filter)
{
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Wide enough for the name, size, type and date columns of the detail view, but within the
    // screen's free area: with a large scale factor or font the wish may be more than the screen.
    const QFontMetrics metrics = dialog.fontMetrics();
    QSize size(qMax(dialog.width(), metrics.horizontalAdvance(QLatin1Char('x')) * 120),
               qMax(dialog.height(), metrics.lineSpacing() * 28));
    const QWidget* anchor = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    QScreen* screen = anchor && anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        // Room for the window frame the desktop adds around it.
        const QSize room = screen->availableGeometry().size() - QSize(32, 64);
        size = size.boundedTo(room);
    }
    dialog.resize(size);
    // Size, type and date take the room their titles and entries need; the name gets the rest.
    if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = tree->header();
        header->setStretchLastSection(false);
        for (int column = 0; column < header->count(); ++column)
            header->setSectionResizeMode(column, column == 0 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    }
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowTitle(QStringLiteral("Open"));
#ifndef _WIN32
    // Elsewhere Qt's own dialog, the same on every desktop; on Windows the system's own (Explorer's
    // places, search and recent files).
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
#endif
    // The names without the pattern lists appended for Qt's sake.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    const QStringList filters = NameFiltersFrom(filter);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.front());
}

QString FileDialogFolder()
{
    const QString last = settings::FileFolder();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

namespace {

// The path chosen in a file dialog, its folder kept by `storeFolder` for the next time; nothing
// when the dialog was cancelled or the path is longer than the console takes.
std::optional<std::string> ChosenPath(const QFileDialog& dialog, bool chosen, void (*storeFolder)(const QString&))
{
    if (!chosen)
        return std::nullopt;
    // The system's own separators ("\\" on Windows), as the command line writes paths: in the
    // history, the report, the messages and the remembered folder alike.
    const QString file = QDir::toNativeSeparators(dialog.selectedFiles().front());
    std::string path = file.toStdString();
    if (path.size() > QtPrompt::kMaxPathChars)
        return std::nullopt;
    storeFolder(QDir::toNativeSeparators(QFileInfo(file).absolutePath()));
    return path;
}

} // namespace

std::optional<std::string> QtPrompt::ChooseFile(const std::string& filter)
{
    QFileDialog dialog(m_parent);
    SetUpOpenDialog(dialog, filter);
    dialog.setDirectory(FileDialogFolder());
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    dialog.hide();
    // Reading the file keeps the thread busy: let the window repaint where the dialog was first.
    // The round trip makes sure the window system has taken the dialog away before the paint.
    QGuiApplication::sync();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (m_parent)
        m_parent->window()->repaint();
    return ChosenPath(dialog, chosen, settings::StoreFileFolder);
}

std::optional<std::string> QtPrompt::ChooseSaveFile(const std::string& filter, const std::string& suggestedName)
{
    QFileDialog dialog(m_parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowTitle(QStringLiteral("Save As"));
#ifndef _WIN32
    dialog.setOption(QFileDialog::DontUseNativeDialog, true); // as the open dialog
#endif
    // Each type's name as written ("Report (*.html)"), without the pattern list appended for Qt's
    // sake, as the open dialog shows them.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    const QStringList filters = NameFiltersFrom(filter);
    dialog.setNameFilters(filters);
    // The first pattern's extension is added to a name typed without one.
    const QStringList firstPatterns = QString::fromStdString(filter).split(QLatin1Char('|')).value(1).split(QLatin1Char(';'));
    const QString firstPattern = firstPatterns.value(0).trimmed();
    if (firstPattern.startsWith(QLatin1String("*.")))
        dialog.setDefaultSuffix(firstPattern.mid(2));
    QString folder = settings::ReportFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = settings::FileFolder();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        dialog.setDirectory(folder);
    dialog.selectFile(QString::fromStdString(suggestedName));
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    return ChosenPath(dialog, chosen, settings::StoreReportFolder);
}
