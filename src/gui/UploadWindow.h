#pragma once
#include <QDialog>

class QLabel;
class QProgressBar;

// The modeless upload window: a text line over a progress bar.
class CUploadWindow : public QDialog {
    Q_OBJECT
public:
    CUploadWindow(const QString& title, QWidget* parent);
    void SetText(const QString& text);
    QString Text() const;
    QProgressBar* Bar() const { return m_bar; }

private:
    QLabel* m_text = nullptr;
    QProgressBar* m_bar = nullptr;
};
