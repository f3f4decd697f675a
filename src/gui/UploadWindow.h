#pragma once
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// The modeless upload window: a text line over a progress bar, and under the bar a line that says
// how far the upload is (percent, elapsed time, the estimate of the time left). It grows to show its whole text
// (wrapped), and it stays up until the command that opened it takes it down: Escape and the close
// box do not hide it while the upload goes on.
class CUploadWindow : public QDialog {
    Q_OBJECT
public:
    CUploadWindow(const QString& title, QWidget* parent);
    void SetText(const QString& text);
    QString Text() const;
    QProgressBar* Bar() const { return m_bar; }
    QLabel* Note() const { return m_note; }
    // In a package run: a button under the bar that asks the run to stop once the processor being
    // written now has ended. Pressed, it stays greyed with the request noted beside.
    void OfferStop(const QString& label);
    QPushButton* StopButton() const { return m_stop; }

Q_SIGNALS:
    void stopRequested();

public:

    void reject() override; // Escape: ignored

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* m_text = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_stop = nullptr;
};

// A result text as the window shows it: the texts carry Windows line ends, each one line break.
QString ShownText(const std::string& text);
