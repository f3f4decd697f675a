#include "gui/QtBridges.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib> // std::abs
#include <QLabel>
#include <QLayout>
#include <QProgressBar>

void QtProgress::SetRange(int lower, int upper)
{
    // An empty range has nothing to show: an empty bar, not Qt's endless busy indicator.
    m_empty = upper <= lower;
    m_lower = lower;
    m_upper = upper;
    m_shownPercent = -1;
    if (m_bar) {
        m_bar->setRange(lower, m_empty ? lower + 1 : upper);
        if (m_empty)
            m_bar->setValue(lower);
    }
}

void QtProgress::SetPos(int position)
{
    if (!m_bar)
        return;
    const int value = m_empty ? m_bar->minimum() : std::clamp(position, m_bar->minimum(), m_bar->maximum());
    const long long span = static_cast<long long>(m_bar->maximum()) - m_bar->minimum();
    const int percent = span > 0 ? static_cast<int>((value - m_bar->minimum()) * 100LL / span) : 0;
    if (percent == m_shownPercent)
        return;
    // Each step the bar takes is a drawing of the window at the transfer's next dispatch: at most
    // every kStepEveryMs, and whenever it has moved on by a tenth of the range since its last step.
    const bool tenthOn = m_shownPercent < 0 || std::abs(percent - m_shownPercent) >= 10;
    if (!tenthOn && m_sinceStep.isValid() && m_sinceStep.elapsed() < kStepEveryMs)
        return;
    m_sinceStep.start();
    m_shownPercent = percent;
    // QProgressBar::setValue repaints at once whenever the bar grew by a chunk; with updates off
    // for the call, turning them on again asks for an ordinary repaint instead.
    const bool updates = m_bar->updatesEnabled();
    m_bar->setUpdatesEnabled(false);
    m_bar->setValue(value);
    m_bar->setUpdatesEnabled(updates);
    ShowNote();
    if (m_stepped)
        m_stepped();
}

void QtProgress::SetNote(const std::string& note)
{
    // Shown with the bar's next step (it comes before the position it was computed for), so that
    // the window draws the two at one dispatch.
    m_pendingNote = note;
    m_notePending = true;
    if (!m_bar)
        ShowNote();
}

void QtProgress::ShowNote()
{
    if (!m_notePending)
        return;
    m_notePending = false;
    if (m_note) {
        const QString text = QString::fromStdString(m_pendingNote);
        FitNote(text);
        m_note->setText(text);
    }
    if (m_noteChanged)
        m_noteChanged();
}

void QtProgress::FitNote(const QString& text)
{
    // A note of a fixed size (the upload window's) takes a new text without laying the window out
    // again, which would measure every text in it: only the note is drawn anew. It widens when a
    // text longer than any before it does not fit, with room for a few more characters, so that a
    // text as long as one shown before needs no measuring.
    if (text.size() <= m_noteChars || m_note->minimumWidth() != m_note->maximumWidth())
        return;
    m_noteChars = text.size();
    const QFontMetrics metrics = m_note->fontMetrics();
    const QMargins margins = m_note->contentsMargins();
    const int needed = metrics.horizontalAdvance(text) + 3 * metrics.averageCharWidth() + margins.left() +
                       margins.right() + 2 * m_note->margin();
    if (needed > m_note->maximumWidth())
        m_note->setFixedWidth(needed);
}

void QtProgress::SetBusy(const std::string& step)
{
    m_shownPercent = -1;
    if (m_bar)
        m_bar->setRange(0, 0); // Qt's busy indicator
    SetNote(step);
    ShowNote();
    QWidget* window = m_bar ? m_bar->window() : m_note ? m_note->window() : nullptr;
    if (!window)
        return;
    if (window->layout())
        window->layout()->activate();
    window->repaint();
}

void QtProgress::SetEnd(int position, const std::string& note)
{
    if (m_bar) {
        const bool empty = m_upper <= m_lower;
        m_bar->setRange(m_lower, empty ? m_lower + 1 : m_upper);
        m_bar->setValue(empty ? m_lower : std::clamp(position, m_lower, m_upper));
    }
    m_shownPercent = -1;
    SetNote(note);
    ShowNote();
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

void QtEventPump::Pump()
{
    if (!m_soon && m_sinceDispatch.isValid() && m_sinceDispatch.elapsed() < kDispatchEveryMs)
        return;
    m_soon = false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_sinceDispatch.start(); // from the end of the dispatch: a long drawing does not count as a pause
}
