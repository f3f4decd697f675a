#include "gui/HistoryWindow.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/FileWrite.h"
#include "base/Host.h"
#include "console/ConsoleTexts.h"
#include "gui/Artwork.h"
#include "gui/QtPrompt.h"
#include "gui/WhiteBackground.h"
#include "history/HistoryFile.h"

namespace {

// "2025-03-01 10:00:00 CET" for "2025-03-01T09:00:00Z": the computer's local time with its zone,
// named by its short name where the system has one, else by its offset ("UTC+05:30"). Empty
// when the text is no time.
QString LocalTimeText(const std::string& timeUtc)
{
    const QDateTime utc = QDateTime::fromString(QString::fromStdString(timeUtc), Qt::ISODate);
    if (!utc.isValid())
        return {};
    const QDateTime local = utc.toLocalTime();
    QString zone = local.timeZoneAbbreviation();
    bool shortName = zone.size() >= 2 && zone.size() <= 5;
    for (const QChar c : zone)
        shortName = shortName && c.isLetter() && c.isUpper();
    if (!shortName) {
        const int offset = local.offsetFromUtc();
        const int minutes = std::abs(offset) / 60;
        zone = QStringLiteral("UTC%1%2:%3")
                   .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                   .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                   .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    }
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(' ') + zone;
}

enum Column { kTime, kFile, kTarget, kPort, kOutcome, kDuration, kColumns };

// The columns sized to their contents take their width from this: the style's own measure of the
// text and its margins, and a character's width to spare, as the text is drawn with widths that
// the style and a fractional scale round otherwise than they were measured (a time's zone was cut
// off on Windows at 96 and 144 dpi).
class RoomyItems : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += option.fontMetrics.horizontalAdvance(QLatin1Char('x'));
        return size;
    }
};

// Where a row keeps its place in the list of uploads.
constexpr int kUploadRole = Qt::UserRole + 1;

const char* const kReportFilter = "Report (*.html)|*.html;*.htm|All files (*)|*||";
const char* const kCsvFilter = "CSV (*.csv)|*.csv|All files (*)|*||";

} // namespace

// One reading of the history file, shared by the window and the thread that reads it: the
// thread sets done once the text is in; a window that has gone or read again meanwhile leaves
// it behind.
struct CHistoryWindow::Reading {
    std::atomic<bool> done{false};
    HistoryText text;
};

CHistoryWindow::CHistoryWindow(const QString& path, QWidget* parent, Prompt* prompt)
    : QDialog(parent), m_path(path), m_prompt(prompt)
{
    if (!m_prompt) {
        m_ownPrompt = std::make_unique<QtPrompt>(this, std::string(texts::kProgramTitle));
        m_prompt = m_ownPrompt.get();
    }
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
    m_list->setItemDelegate(new RoomyItems(m_list));
    // Rows chosen for a report; none chosen: all of them.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHeaderLabels(
        {QStringLiteral("Time"), QStringLiteral("File"), QStringLiteral("Target"), QStringLiteral("Port"),
         QStringLiteral("Outcome"), QStringLiteral("Duration")});
    m_list->header()->setStretchLastSection(false);
    for (int column = 0; column < kColumns; ++column)
        m_list->header()->setSectionResizeMode(column, column == kOutcome ? QHeaderView::Stretch
                                                                          : QHeaderView::ResizeToContents);
    m_report = new QPushButton(QStringLiteral("&Save report…"), this);
    m_report->setObjectName(QStringLiteral("saveReport"));
    m_report->setAutoDefault(false);
    m_report->setToolTip(QStringLiteral("The uploads selected (none selected: all listed) as one page to keep or print"));
    connect(m_report, &QPushButton::clicked, this, [this] { Save(false); });
    m_export = new QPushButton(QStringLiteral("&Export…"), this);
    m_export->setObjectName(QStringLiteral("exportCsv"));
    m_export->setAutoDefault(false);
    m_export->setToolTip(QStringLiteral("The uploads selected (none selected: all listed) as CSV for a spreadsheet"));
    connect(m_export, &QPushButton::clicked, this, [this] { Save(true); });
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    layout->addWidget(m_note);
    layout->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_report);
    buttons->addWidget(m_export);
    buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    const QFontMetrics metrics = fontMetrics();
    resize(metrics.horizontalAdvance(QLatin1Char('x')) * 130, metrics.lineSpacing() * 18);
    m_poll = new QTimer(this);
    m_poll->setInterval(50);
    connect(m_poll, &QTimer::timeout, this, [this] { TakeReading(); });
    Reload();
}

CHistoryWindow::~CHistoryWindow() = default;

void CHistoryWindow::Say(const QString& text)
{
    m_note->setText(text);
    m_note->setVisible(!text.isEmpty());
}

bool CHistoryWindow::Loading() const { return m_reading != nullptr; }

void CHistoryWindow::Reload()
{
    m_report->setEnabled(false);
    m_export->setEnabled(false);
    if (m_path.isEmpty()) {
        m_list->clear();
        m_uploads.clear();
        m_unreadable.clear();
        Say(QStringLiteral("No upload history is kept: no folder for it was found."));
        return;
    }
    auto reading = std::make_shared<Reading>();
    m_reading = reading;
    std::thread([reading, path = m_path.toStdString()] {
        reading->text = ReadHistory(path);
        reading->done = true;
    }).detach();
    // A history is mostly read in a moment: wait that long, so that the list does not flicker;
    // else the rows come when the reading is done.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    while (!reading->done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (reading->done) {
        TakeReading();
        return;
    }
    Say(QStringLiteral("Reading the upload history (%1)…").arg(m_path));
    m_poll->start();
}

void CHistoryWindow::TakeReading()
{
    if (!m_reading || !m_reading->done)
        return;
    m_poll->stop();
    const std::shared_ptr<Reading> reading = std::move(m_reading);
    m_reading.reset();
    Show(reading->text);
}

void CHistoryWindow::Show(const HistoryText& history)
{
    m_list->clear();
    m_uploads.clear();
    m_unreadable.clear();
    m_skippedBytes = history.skippedBytes;
    // Only what was read can be saved; the buttons come back when there is some.
    m_report->setEnabled(false);
    m_export->setEnabled(false);
    if (history.outcome == HistoryText::Outcome::Missing) {
        Say(QStringLiteral("No uploads recorded yet (%1).").arg(m_path));
        return;
    }
    if (history.outcome == HistoryText::Outcome::CannotRead) {
        Say(QStringLiteral("The upload history %1 cannot be read: %2").arg(m_path, QString::fromStdString(history.error)));
        return;
    }
    const std::vector<HistoryEntry> entries = HistoryEntries(history);
    m_unreadable = UnreadableLines(entries);
    // Newest first by their start; of the same start, the later line first.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        if (entry->readable)
            m_uploads.push_back(*entry);
    std::stable_sort(m_uploads.begin(), m_uploads.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
        return a.record.timeUtc > b.record.timeUtc;
    });
    if (m_uploads.size() > static_cast<size_t>(kMostRows))
        m_uploads.resize(kMostRows);
    const QPixmap good = artwork::LampPixmap(Lamp::Cyan, devicePixelRatioF());
    const QPixmap failed = artwork::LampPixmap(Lamp::Red, devicePixelRatioF());
    for (size_t i = 0; i < m_uploads.size(); ++i) {
        const HistoryRow row = RowOf(m_uploads[i].record);
        auto* item = new QTreeWidgetItem(m_list);
        item->setData(kTime, kUploadRole, static_cast<int>(i));
        // Local time with its zone, as the engineer's watch reads; UTC, as the history keeps it, in
        // the tooltip.
        const QString local = LocalTimeText(m_uploads[i].record.timeUtc);
        item->setText(kTime, local.isEmpty() ? QString::fromStdString(row.time) : local);
        item->setToolTip(kTime, QString::fromStdString(row.time) + QStringLiteral(" UTC"));
        item->setText(kFile, row.path.empty() ? QStringLiteral("(no file)") : QString::fromStdString(row.file));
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
    const bool something = !m_uploads.empty() || !m_unreadable.empty();
    m_report->setEnabled(something);
    m_export->setEnabled(something);
    QString note;
    if (m_uploads.empty())
        note = QStringLiteral("No uploads recorded yet (%1).").arg(m_path);
    if (!m_unreadable.empty())
        note += (note.isEmpty() ? QString() : QStringLiteral(" ")) +
                QStringLiteral("%1 line(s) of %2 could not be read and are left out.").arg(m_unreadable.size()).arg(m_path);
    Say(note);
}

void CHistoryWindow::Save(bool csv)
{
    // The rows selected, else every row listed; oldest first.
    std::vector<HistoryEntry> chosen;
    for (const QTreeWidgetItem* item : m_list->selectedItems())
        chosen.push_back(m_uploads.at(static_cast<size_t>(item->data(kTime, kUploadRole).toInt())));
    if (chosen.empty())
        chosen = m_uploads;
    const std::vector<HistoryEntry> uploads = SelectUploads(chosen, ReportSelection{});
    const char* extension = csv ? "csv" : "html";
    const std::optional<std::string> path =
        m_prompt->ChooseSaveFile(csv ? kCsvFilter : kReportFilter, SuggestedReportName(uploads, extension));
    if (!path)
        return;
    std::string content;
    if (csv) {
        content = ReportCsv(uploads, m_unreadable);
    } else {
        ReportHeader header;
        header.computer = HostName();
        const std::string title(texts::kProgramTitle); // "Skymont 6.80t17", as the history lines name it
        header.toolVersion = title.substr(title.rfind(' ') + 1);
        header.user = UserName();
        header.period = ReportPeriod(ReportSelection{}, uploads);
        header.history = m_path.toStdString();
        header.skippedBytes = m_skippedBytes;
        content = ReportHtml(header, uploads, m_unreadable, m_uploads); // a run counted whole
    }
    std::string error;
    if (!WriteOutputFile(*path, content, error)) {
        m_prompt->Message("The " + std::string(csv ? "export" : "report") + " cannot be written to " + *path + ": " +
                              error + ".",
                          "", PromptIcon::Stop);
        return;
    }
    Say(QStringLiteral("%1 of %2 upload(s) saved as %3.")
            .arg(csv ? QStringLiteral("Export") : QStringLiteral("Report"))
            .arg(uploads.size())
            .arg(QString::fromStdString(*path)));
}
