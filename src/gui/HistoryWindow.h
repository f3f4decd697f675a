#pragma once
#include <QDialog>
#include <QString>

#include <memory>
#include <vector>

#include "history/HistoryReport.h"

class Prompt;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class QtPrompt;

// The upload history as the window shows it: the last uploads of the history file, newest first,
// with their time, file, target, port, outcome and duration. Read afresh each time it is shown
// and after each upload while it is open, so the last outcome stays readable here once the
// status line has moved on. The file is read on a thread of its own, so a slow disk or a file that
// is none never holds the window up. The rows selected (none: all listed) can be saved as the
// service visit's report (HTML) or exported as CSV, through the prompt's save dialog.
class CHistoryWindow : public QDialog {
    Q_OBJECT
public:
    // The most uploads listed.
    static constexpr int kMostRows = 200;

    // `path` is the history file; empty when the window keeps no history. `prompt` asks for the
    // file to save to and shows what went wrong; none: the window's own Qt dialogs.
    CHistoryWindow(const QString& path, QWidget* parent, Prompt* prompt = nullptr);
    ~CHistoryWindow() override;
    void Reload();
    // While the history is being read.
    bool Loading() const;
    QTreeWidget* List() const { return m_list; }
    // Says when there is nothing to list, or why the file could not be read; hidden otherwise.
    QLabel* Note() const { return m_note; }

private:
    struct Reading;
    void TakeReading();
    void Show(const HistoryText& history);
    void Save(bool csv);
    void Say(const QString& text);

    QString m_path;
    Prompt* m_prompt = nullptr;
    std::unique_ptr<QtPrompt> m_ownPrompt;
    QTreeWidget* m_list = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_report = nullptr;
    QPushButton* m_export = nullptr;
    QTimer* m_poll = nullptr;
    std::shared_ptr<Reading> m_reading;
    // The uploads listed, in the list's order, and what the last reading found besides.
    std::vector<HistoryEntry> m_uploads;
    std::vector<int> m_unreadable;
    uint64_t m_skippedBytes = 0;
};
