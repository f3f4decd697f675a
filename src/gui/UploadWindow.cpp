#include "gui/UploadWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "gui/WhiteBackground.h"

CUploadWindow::CUploadWindow(const QString& title, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("uploadWindow"));
    setWindowTitle(title);
    setModal(false);
    PaintWhite(*this);
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("uploadText"));
    m_text->setMinimumWidth(300);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("uploadProgress"));
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
}

void CUploadWindow::SetText(const QString& text)
{
    m_text->setText(text);
    // The upload keeps the thread busy after the text changes; paint it now.
    m_text->repaint();
}

QString CUploadWindow::Text() const { return m_text->text(); }
