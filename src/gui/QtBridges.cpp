#include "gui/QtBridges.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

void QtProgress::SetRange(int lower, int upper)
{
    if (m_bar)
        m_bar->setRange(lower, upper);
}

void QtProgress::SetPos(int position)
{
    if (m_bar)
        m_bar->setValue(position);
}

void QtProgress::Show(bool visible)
{
    if (m_bar)
        m_bar->setVisible(visible);
}

void QtPackageLabel::SetText(const std::string& text)
{
    if (m_label)
        m_label->setText(QString::fromStdString(text));
}

void QtPackageLabel::Show(bool visible)
{
    if (m_label)
        m_label->setVisible(visible);
}

void QtEventPump::Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents); }
