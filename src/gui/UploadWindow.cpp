#include "gui/UploadWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/ScreenPlace.h"
#include "gui/WhiteBackground.h"

QString ShownText(const std::string& text)
{
    QString shown = QString::fromStdString(text);
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return shown;
}

CUploadWindow::CUploadWindow(const QString& title, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("uploadWindow"));
    setWindowTitle(title);
    setModal(false);
    // No close box: the window goes when the upload has ended and its outcome was shown. The system
    // menu stays, as on Windows it carries the window's icon in the caption (its close item is
    // greyed without the close button's hint).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    PaintWhite(*this);
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("uploadText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    // Wide enough for a one-line outcome at an ordinary font; longer texts wrap and the window
    // grows in height instead of cutting them.
    const QFontMetrics metrics = m_text->fontMetrics();
    m_text->setMinimumWidth(metrics.horizontalAdvance(QLatin1Char('x')) * 48);
    m_text->setMaximumWidth(metrics.horizontalAdvance(QLatin1Char('x')) * 64);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("uploadProgress"));
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("uploadNote"));
    m_note->setTextFormat(Qt::PlainText);
    // A size of its own, kept as its text changes, so that a new note is drawn without laying the
    // window out again (QtProgress widens it for a longer text); the window keeps its size as the
    // note appears.
    m_note->setFixedSize(m_text->minimumWidth(), metrics.lineSpacing());
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    layout->addWidget(m_note);
    layout->setSizeConstraint(QLayout::SetFixedSize); // the window always fits its text
}

void CUploadWindow::SetText(const QString& text)
{
    m_text->setText(text);
    layout()->activate();
    // A longer text makes the window taller: it stays whole on the screen.
    KeepInsideScreen(*this, parentWidget());
    // The upload keeps the thread busy after the text changes (its outcome stands a second before
    // the window goes): paint it now, and let the window system take the picture (a resized window
    // on Windows shows only what a dispatched paint message draws), without the user's input.
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
}

QString CUploadWindow::Text() const { return m_text->text(); }

void CUploadWindow::OfferStop(const QString& label)
{
    if (m_stop)
        return;
    m_stop = new QPushButton(label, this);
    m_stop->setObjectName(QStringLiteral("stopAfterStep"));
    m_stop->setAutoDefault(false);
    connect(m_stop, &QPushButton::clicked, this, [this]() {
        m_stop->setEnabled(false);
        Q_EMIT stopRequested();
    });
    layout()->addWidget(m_stop);
    layout()->activate();
    KeepInsideScreen(*this, parentWidget());
}

void CUploadWindow::reject() {}

void CUploadWindow::closeEvent(QCloseEvent* event) { event->ignore(); }
