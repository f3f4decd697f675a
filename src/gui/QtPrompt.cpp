#include "gui/QtPrompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QTreeView>
#include <QMessageBox>
#include <QStyle>

#include "gui/WhiteBackground.h"

QtPrompt::QtPrompt(QWidget* parent, std::string programTitle)
    : m_parent(parent), m_programTitle(std::move(programTitle))
{
}

PromptAnswer QtPrompt::Show(const std::string& text, const std::string& title, PromptIcon icon,
                            PromptButtons buttons)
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
    QMessageBox box(qtIcon, QString::fromStdString(title.empty() ? m_programTitle : title), body, qtButtons,
                    m_parent);
    box.setTextFormat(Qt::PlainText);
    if (m_detail) {
        const std::string detail = m_detail(text);
        if (!detail.empty())
            box.setInformativeText(QString::fromStdString(detail));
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
    box.setEscapeButton(escape);
    box.setDefaultButton(buttons == PromptButtons::YesNo ? QMessageBox::Yes : QMessageBox::Ok);
    const int answer = box.exec();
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
    // Wide enough for the name, size, type and date columns of the detail view.
    const QFontMetrics metrics = dialog.fontMetrics();
    dialog.resize(qMax(dialog.width(), metrics.horizontalAdvance(QLatin1Char('x')) * 120),
                  qMax(dialog.height(), metrics.lineSpacing() * 28));
    // Size, type and date take the room their titles and entries need; the name gets the rest.
    if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = tree->header();
        header->setStretchLastSection(false);
        for (int column = 0; column < header->count(); ++column)
            header->setSectionResizeMode(column, column == 0 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    }
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog shows the names without the pattern lists appended for Qt's sake.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    const QStringList filters = NameFiltersFrom(filter);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.front());
}

std::optional<std::string> QtPrompt::ChooseFile(const std::string& filter)
{
    QFileDialog dialog(m_parent);
    SetUpOpenDialog(dialog, filter);
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    dialog.hide();
    // Reading the file keeps the thread busy: let the window repaint where the dialog was first.
    // The round trip makes sure the window system has taken the dialog away before the paint.
    QGuiApplication::sync();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (m_parent)
        m_parent->window()->repaint();
    if (!chosen)
        return std::nullopt;
    const std::string path = dialog.selectedFiles().front().toStdString();
    if (path.size() > kMaxPathChars)
        return std::nullopt;
    return path;
}
