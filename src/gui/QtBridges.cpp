#include "gui/QtBridges.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

void QtProgress::SetRange(int lower, int upper)
{
    // An empty range has nothing to show: an empty bar, not Qt's endless busy indicator.
    m_empty = upper <= lower;
    if (m_bar) {
        m_bar->setRange(lower, m_empty ? lower + 1 : upper);
        if (m_empty)
            m_bar->setValue(lower);
    }
}

void QtProgress::SetPos(int position)
{
    if (m_bar)
        m_bar->setValue(m_empty ? m_bar->minimum() : position);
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
