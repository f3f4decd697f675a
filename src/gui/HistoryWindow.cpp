#include "gui/HistoryWindow.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/Artwork.h"
#include "gui/WhiteBackground.h"
#include "history/HistoryFile.h"

namespace {

enum Column { kTime, kFile, kTarget, kPort, kOutcome, kDuration, kColumns };

} // namespace

CHistoryWindow::CHistoryWindow(const QString& path, QWidget* parent) : QDialog(parent), m_path(path)
{
    setObjectName(QStringLiteral("historyWindow"));
    setWindowTitle(QStringLiteral("Upload history"));
    setModal(false);
    PaintWhite(*this);
    auto* layout = new QVBoxLayout(this);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("historyNote"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("historyList"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHeaderLabels(
        {QStringLiteral("Time (UTC)"), QStringLiteral("File"), QStringLiteral("Target"), QStringLiteral("Port"),
         QStringLiteral("Outcome"), QStringLiteral("Duration")});
    m_list->header()->setStretchLastSection(false);
    for (int column = 0; column < kColumns; ++column)
        m_list->header()->setSectionResizeMode(column, column == kOutcome ? QHeaderView::Stretch
                                                                          : QHeaderView::ResizeToContents);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(m_note);
    layout->addWidget(m_list, 1);
    layout->addWidget(close, 0, Qt::AlignRight);
    const QFontMetrics metrics = fontMetrics();
    resize(metrics.horizontalAdvance(QLatin1Char('x')) * 130, metrics.lineSpacing() * 18);
    Reload();
}

void CHistoryWindow::Reload()
{
    m_list->clear();
    auto say = [this](const QString& text) {
        m_note->setText(text);
        m_note->setVisible(!text.isEmpty());
    };
    if (m_path.isEmpty()) {
        say(QStringLiteral("No upload history is kept: no folder for it was found."));
        return;
    }
    std::string error;
    const std::optional<std::vector<std::string>> lines = ReadHistoryLines(m_path.toStdString(), error);
    if (!lines) {
        if (!QFileInfo::exists(m_path))
            say(QStringLiteral("No uploads recorded yet (%1).").arg(m_path));
        else
            say(QStringLiteral("The upload history %1 cannot be read: %2").arg(m_path, QString::fromStdString(error)));
        return;
    }
    int unreadable = 0;
    const std::vector<HistoryRow> rows = NewestRows(*lines, kMostRows, unreadable);
    const QPixmap good = artwork::LampPixmap(Lamp::Cyan, devicePixelRatioF());
    const QPixmap failed = artwork::LampPixmap(Lamp::Red, devicePixelRatioF());
    for (const HistoryRow& row : rows) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(kTime, QString::fromStdString(row.time));
        item->setText(kFile, QString::fromStdString(row.file));
        item->setToolTip(kFile, QString::fromStdString(row.path));
        item->setText(kTarget, QString::fromStdString(row.target));
        item->setText(kPort, QString::fromStdString(row.port));
        item->setText(kOutcome, QString::fromStdString(row.outcome));
        item->setToolTip(kOutcome, QString::fromStdString(row.outcome));
        item->setIcon(kOutcome, QIcon(row.success ? good : failed));
        item->setData(kOutcome, Qt::UserRole, row.success);
        item->setText(kDuration, QString::fromStdString(row.duration));
        item->setTextAlignment(kDuration, Qt::AlignRight | Qt::AlignVCenter);
    }
    QString note;
    if (rows.empty())
        note = QStringLiteral("No uploads recorded yet (%1).").arg(m_path);
    if (unreadable > 0)
        note += (note.isEmpty() ? QString() : QStringLiteral(" ")) +
                QStringLiteral("%1 line(s) of %2 could not be read and are left out.").arg(unreadable).arg(m_path);
    say(note);
}
