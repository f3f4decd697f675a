#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QTreeWidget;

// The upload history as the window shows it: the last uploads of the history file, newest first,
// with their time, file, target, port, outcome and duration. Read afresh each time it is shown
// and after each upload while it is open, so the last outcome stays readable here once the
// status line has moved on.
class CHistoryWindow : public QDialog {
    Q_OBJECT
public:
    // The most uploads listed.
    static constexpr int kMostRows = 200;

    // `path` is the history file; empty when the window keeps no history.
    CHistoryWindow(const QString& path, QWidget* parent);
    void Reload();
    QTreeWidget* List() const { return m_list; }
    // Says when there is nothing to list, or why the file could not be read; hidden otherwise.
    QLabel* Note() const { return m_note; }

private:
    QString m_path;
    QTreeWidget* m_list = nullptr;
    QLabel* m_note = nullptr;
};
